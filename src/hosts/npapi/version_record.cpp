/*
 * Keeps the module's version record as one constant table, answers key lookups by a linear scan,
 * and builds the MIME description from three of its entries on first request.
 */
#include "hosts/npapi/version_record.h"

#include <algorithm>
#include <string>

namespace qvl::npapi {
namespace {

constexpr VersionEntry kRecord[] = {
    {"MIMEType", "application/QVL-Tellaro-plugin"},
    {"FileExtents", "rts"},
    {"FileOpenName", "Tellaro"},
    {"FileDescription", "npQVLATM"},
    {"ProductName", "QVL-Tellaro-plugin"},
#ifdef _WIN32
    {"OriginalFilename", "npQVLATM.dll"},
#else
    {"OriginalFilename", "npQVLATM.so"},
#endif
    {"FileVersion", "2, 2, 0, 1"},
    {"ProductVersion", "2, 2, 0, 1"},
};

// Built once from the record; the browser keeps the pointer it is given.
std::string BuildMimeDescription() {
  std::string text(VersionValue("MIMEType"));
  text += ':';
  text += VersionValue("FileExtents");
  text += ':';
  text += VersionValue("FileOpenName");
  return text;
}

}  // namespace

std::span<const VersionEntry> VersionRecord() {
  return kRecord;
}

const char* VersionValue(std::string_view key) {
  const auto* it = std::find_if(std::begin(kRecord), std::end(kRecord),
                                [key](const VersionEntry& e) { return key == e.key; });
  // An unknown key yields an empty string rather than null, so callers can append the result
  // directly.
  return it == std::end(kRecord) ? "" : it->value;
}

const char* MimeDescription() {
  // Built once on first call; the static lives until exit, so the returned pointer stays valid.
  static const std::string text = BuildMimeDescription();
  return text.c_str();
}

}  // namespace qvl::npapi
