// Paths as the product's UTF-8 texts, on both platforms: on Windows a path
// made from a narrow string would be read in the ANSI code page, which
// cannot hold every name (a folder named in Traditional Chinese on a
// Western system); from UTF-8 it becomes the wide path the system takes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qvl {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace qvl
