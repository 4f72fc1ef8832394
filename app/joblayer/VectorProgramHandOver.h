#pragma once
// How a vector-text source gives the program read with it to the layer that
// draws and cuts it.  The reader of vector-program files installs the
// taker; without one a source gives nothing.

#include <memory>

class LayerSource;
class TPNCClass;

using VectorProgramTaker = std::unique_ptr<TPNCClass> (*)(LayerSource& source);

void InstallVectorProgramTaker(VectorProgramTaker taker);
// The source's program, once; null when it has none (or none any more).
std::unique_ptr<TPNCClass> TakeVectorProgram(LayerSource& source);
