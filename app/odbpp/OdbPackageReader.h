#pragma once
// The package data of a pick-and-place list that the ODB++ import wrote:
// the ".eda" copy of the job's EDA data beside the list, read by a
// converter that then serves lookups and drawings for the list's lifetime.

#include <memory>
#include <string>

class TODBpp;
class PnpPackageData;

// A converter that has read the EDA data file at the path; null when the
// file cannot be read or holds no package.
std::unique_ptr<TODBpp> CreateOdbPackageReader(const char* path);

// The same as the pick-and-place lists' package data; null as above.
std::unique_ptr<PnpPackageData> OpenOdbPackageData(const std::string& path);

// Makes the pick-and-place lists open their package data with this reader.
void InstallOdbPackageReader();
