/*
 * Answers the machine questions from Windows system calls and the registry; the /proc root
 * parameter is ignored here. Each function stands alone and keeps no state, and a failed query
 * gives a plain "Windows", null, zero or empty text.
 */
#include <windows.h>

#include <vector>

#include "core/util.hpp"
#include "platform/registry.hpp"
#include "platform/machine_probe.hpp"
#include "platform/win_text.hpp"

namespace orv {

namespace {
// RtlGetVersion tells the truth where GetVersionEx is shimmed to 6.2.
struct OsVersion {
  // Field order and widths must match the structure RtlGetVersion fills in.
  ULONG size, major, minor, build, platform;
  WCHAR csd[128];
};
using RtlGetVersionFn = LONG(WINAPI*)(OsVersion*);
}  // namespace

std::string os_description() {
  OsVersion v{};
  // The call reads the size to know which structure it was given, so it is set first.
  v.size = sizeof v;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                  : nullptr;
  if (!fn || fn(&v) != 0) return "Windows";
  std::string name = "Windows";
  // Windows 11 still reports major version 10, so the build decides: 22631 gives " 11", 19045
  // gives " 10".
  if (v.major == 10) name += v.build >= 22000 ? " 11" : " 10";
  return name + " (versão " + std::to_string(v.major) + "." + std::to_string(v.minor) + ", build " +
         std::to_string(v.build) + ")";
}

std::optional<std::uint64_t> total_memory_bytes(const std::filesystem::path&) {
  MEMORYSTATUSEX ms{};
  ms.dwLength = sizeof ms;
  if (!GlobalMemoryStatusEx(&ms)) return std::nullopt;
  return static_cast<std::uint64_t>(ms.ullTotalPhys);
}

CpuCounts cpu_counts(const std::filesystem::path&) {
  CpuCounts c;
  // Counts across all processor groups, since one group holds at most 64 logical processors.
  c.logical = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
  DWORD len = 0;
  // With no buffer this call only stores the bytes needed in len; the second call fills a buffer
  // of that size.
  GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &len);
  if (len > 0) {
    std::vector<char> buf(len);
    auto* info = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data());
    if (GetLogicalProcessorInformationEx(RelationProcessorCore, info, &len)) {
      int cores = 0;
      for (DWORD off = 0; off < len;) {
        auto* item = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buf.data() + off);
        if (item->Relationship == RelationProcessorCore) ++cores;
        // Records vary in length, so each one's own Size leads to the next.
        off += item->Size;
      }
      if (cores > 0) c.physical = cores;
    }
  }
  return c;
}

std::string cpu_model_name(const std::filesystem::path&) {
  auto v = system_registry().value(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                   "ProcessorNameString");
  return v && v->kind == RegValue::String ? trim(v->text) : std::string();
}

std::string cpu_description() {
  SYSTEM_INFO si{};
  // The native variant reports the machine's architecture even to a 32-bit program running on
  // 64-bit Windows.
  GetNativeSystemInfo(&si);
  switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64: return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    default: return {};
  }
}

}  // namespace orv
