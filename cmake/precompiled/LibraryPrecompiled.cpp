// The object that carries the precompiled headers of the libraries and programs.
