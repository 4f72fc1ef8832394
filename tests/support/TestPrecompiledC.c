/* The C object beside the test programs' precompiled headers. */
