#pragma once
// Subcommands of mvtool.  Each takes the arguments after its name, writes
// its result lines ("name value") to out, and returns the exit code; a
// failure prints one line "error TEXT" and returns 1.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CNCGerber;
class TDrill;
struct ExcellonFormat;

using CommandArguments = std::vector<std::string>;

int GcodeCanonCommand(const CommandArguments& arguments, std::FILE* out);
int GerberInfoCommand(const CommandArguments& arguments, std::FILE* out);
int GerberRasterCommand(const CommandArguments& arguments, std::FILE* out);
int DrawBoardCommand(const CommandArguments& arguments, std::FILE* out);
int GcodeEstimateCommand(const CommandArguments& arguments, std::FILE* out);
int GcodeDemoCommand(const CommandArguments& arguments, std::FILE* out);
int TraceCommand(const CommandArguments& arguments, std::FILE* out);
int ContoursCommand(const CommandArguments& arguments, std::FILE* out);
int ContoursGerberCommand(const CommandArguments& arguments, std::FILE* out);
int LpdCommand(const CommandArguments& arguments, std::FILE* out);
int IsolateCommand(const CommandArguments& arguments, std::FILE* out);
int GcodeIsolateCommand(const CommandArguments& arguments, std::FILE* out);
int RubOutCommand(const CommandArguments& arguments, std::FILE* out);
int DrillInfoCommand(const CommandArguments& arguments, std::FILE* out);
int PnpCommand(const CommandArguments& arguments, std::FILE* out);
int XlsxCommand(const CommandArguments& arguments, std::FILE* out);
int GerberExportCommand(const CommandArguments& arguments, std::FILE* out);
int VoronoiCommand(const CommandArguments& arguments, std::FILE* out);
int ProjectInfoCommand(const CommandArguments& arguments, std::FILE* out);
int ExcellonExportCommand(const CommandArguments& arguments, std::FILE* out);
int GcodeDrillCommand(const CommandArguments& arguments, std::FILE* out);
int SysInfoCommand(const CommandArguments& arguments, std::FILE* out);
int JobProgramsCommand(const CommandArguments& arguments, std::FILE* out);
int DrillEditCommand(const CommandArguments& arguments, std::FILE* out);
int GcodePathCommand(const CommandArguments& arguments, std::FILE* out);
int VCutCommand(const CommandArguments& arguments, std::FILE* out);
int Cam350Command(const CommandArguments& arguments, std::FILE* out);
int DxfCommand(const CommandArguments& arguments, std::FILE* out);
int BitmapGerberCommand(const CommandArguments& arguments, std::FILE* out);
int RegionDeleteCommand(const CommandArguments& arguments, std::FILE* out);
int WorkAreaCommand(const CommandArguments& arguments, std::FILE* out);
int PrintLayerCommand(const CommandArguments& arguments, std::FILE* out);
int BrowseCommand(const CommandArguments& arguments, std::FILE* out);
int VTextCommand(const CommandArguments& arguments, std::FILE* out);
int CodeCommand(const CommandArguments& arguments, std::FILE* out);
int AperturesCommand(const CommandArguments& arguments, std::FILE* out);
int OdbInfoCommand(const CommandArguments& arguments, std::FILE* out);
int OdbConvertCommand(const CommandArguments& arguments, std::FILE* out);
int OdbSymbolCommand(const CommandArguments& arguments, std::FILE* out);
int StencilCommand(const CommandArguments& arguments, std::FILE* out);
int StencilReportCommand(const CommandArguments& arguments, std::FILE* out);
int UpdateCheckCommand(const CommandArguments& arguments, std::FILE* out);
int SpoolEncodeCommand(const CommandArguments& arguments, std::FILE* out);
int SpoolDecodeCommand(const CommandArguments& arguments, std::FILE* out);
int BridgeRequestCommand(const CommandArguments& arguments, std::FILE* out);

// Prints "error TEXT" and returns 1.
int CommandError(std::FILE* out, const std::string& text);

// Takes an argument that is not an option as the input file, then as the
// output file; false, with the error text, for an unknown option or a third
// file.
bool TakeFileArgument(const std::string& argument, std::string& input, std::string& output, std::string& error);
// A number from low to high that takes the whole text.
bool ReadNumber(const std::string& text, double low, double high, double& value);
// Comma-separated numbers from low to high, appended to values (and their
// texts to items when given); false for an empty item or an empty list.
bool ReadNumberList(const std::string& text, double low, double high, std::vector<double>& values,
                    std::vector<std::string>* items = nullptr);
// The Gerber layer read at dpi with the tool width (dots) as growth; null,
// with the error text, when it cannot be read.
std::unique_ptr<CNCGerber> ReadGerberForTool(const std::string& path, double dpi, double toolDots, std::string& error);
// "I.D:Z:U" (e.g. "2.4:L:in") into a drill format; false when malformed.
bool ParseExcellonFormat(const std::string& text, ExcellonFormat& format);
// A drill file read strictly with mirror flags and a format; null, with the
// error text, when it cannot be opened or does not read to its end.
std::unique_ptr<TDrill> ReadDrillFile(const std::string& path, int flags, const ExcellonFormat& format,
                                      std::string& error);
