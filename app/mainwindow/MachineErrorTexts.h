#pragma once
// The numbered texts of the machine command layer's failure results, as the
// main window reports them; any code outside the table is error #500.

// A text of at most 255 characters.
const char* MachineErrorText(int code);
