// The stand-in data set: the 43 files of the show (pictures, fonts, the
// title palette, the song and three files the checker counts but the show
// never opens), each made by code at exactly the size the checker expects,
// the same bytes on every run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace StandIn {

struct FileEntry {
  std::string_view name;  // upper case, as on the data disk
  uint32_t size;
};

// Every file the maker writes, in the checker's order.
std::span<const FileEntry> DataFiles();

enum class Kind { Picture, Font, Palette, Song, Spare };

struct DataFile {
  std::string name;
  Kind kind;
  std::vector<uint8_t> bytes;
};

struct DataSet {
  std::vector<DataFile> files;
  std::vector<std::string> problems;  // one line per file that could not be made
};

// Makes every file; a file that cannot be made at its size is left out
// and named in problems.
DataSet MakeDataSet();

// The picture whose palette a font is drawn in ("DATA42.DAT" for the
// title font), for previews; empty for a name that is not a font.
std::string_view FontHost(std::string_view fontName);

// Writes the bytes as the whole of the file at path. False with a message
// when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& path, const void* bytes, size_t size,
                    std::string& error);

// Writes width x height pixels, row after row, 3 bytes each (RGB) or 4
// (RGBA, with alpha), as a PNG file. False with a message when there is
// no such picture or the file cannot be written.
bool WritePng(const std::filesystem::path& path, int width, int height, bool alpha,
              const std::vector<uint8_t>& pixels, std::string& error);

// Writes the files into directory (made when missing). False with a
// message when a file cannot be written.
bool WriteDataSet(const DataSet& set, const std::filesystem::path& directory, std::string& error);

}  // namespace StandIn
