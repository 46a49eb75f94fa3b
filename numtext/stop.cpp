#include "numtext/stop.h"

#include <string_view>

namespace numtext {
namespace {

// The subsystem comes from the directory that holds the calling source file.
uint16_t SubsystemOf(std::string_view dir) noexcept {
  if (dir == "fit") return 0x1000;
  if (dir == "solver") return 0x2000;
  if (dir == "numtext") return 0x3000;
  return 0x0F00;
}

}  // namespace

FailureAddress AddressOf(CallSite site) noexcept {
  std::string_view path = site.file != nullptr ? site.file : "";
  std::string_view base = path;
  std::string_view dir;
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) {
    base = path.substr(slash + 1);
    std::string_view parent = path.substr(0, slash);
    auto up = parent.rfind('/');
    dir = up == std::string_view::npos ? parent : parent.substr(up + 1);
  }
  // A small fixed hash of the file name tells the files of one subsystem apart.
  uint32_t hash = 2166136261u;
  for (char c : base) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  FailureAddress address;
  address.module = static_cast<uint16_t>(SubsystemOf(dir) | ((hash ^ (hash >> 8)) & 0xFF));
  address.place = static_cast<uint16_t>(site.line);
  return address;
}

void ErrorStop(uint16_t code, CallSite where) {
  throw RunStop{code, StopKind::kFailure, AddressOf(where)};
}

void BreakStop(StopKind kind) {
  throw RunStop{kBreakCode, kind, {}};
}

}  // namespace numtext
