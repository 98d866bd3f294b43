// The System log through Windows' Event Log API (wevtapi.dll, loaded at
// run time through a table of its calls, so a stand-in library can take
// its place in the tests). Texts come as UTF-16 and whatever the display's
// language, so nothing depends on a label in one language or on the
// console's code page.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/util.hpp"
#include "platform/dynlib.hpp"
#include "platform/win_text.hpp"
#include "sensors/event_watcher.hpp"

namespace orv {

namespace {

using EvtHandle = void*;

// The flags used, as the Event Log API defines them.
constexpr DWORD QUERY_CHANNEL_PATH = 0x1;
constexpr DWORD QUERY_FORWARD_DIRECTION = 0x100;
constexpr DWORD RENDER_EVENT_XML = 1;
constexpr DWORD FORMAT_MESSAGE_EVENT = 1;
// How long one batch of events may take to arrive.
constexpr DWORD NEXT_TIMEOUT_MS = 15000;

struct WevtApi {
  EvtHandle(WINAPI* query)(EvtHandle session, LPCWSTR path, LPCWSTR query, DWORD flags) = nullptr;
  BOOL(WINAPI* next)(EvtHandle results, DWORD count, EvtHandle* events, DWORD timeout, DWORD flags,
                     DWORD* returned) = nullptr;
  BOOL(WINAPI* close)(EvtHandle object) = nullptr;
  BOOL(WINAPI* render)(EvtHandle context, EvtHandle fragment, DWORD flags, DWORD size, PVOID buffer, DWORD* used,
                       DWORD* properties) = nullptr;
  BOOL(WINAPI* format_message)(EvtHandle publisher, EvtHandle event, DWORD message_id, DWORD value_count,
                               PVOID values, DWORD flags, DWORD size, LPWSTR buffer, DWORD* used) = nullptr;
  EvtHandle(WINAPI* open_publisher)(EvtHandle session, LPCWSTR publisher, LPCWSTR log_file, LCID locale,
                                    DWORD flags) = nullptr;
};

// One table per library, loaded once and kept for the life of the process.
std::shared_ptr<const WevtApi> load_wevtapi(const std::string& library) {
  static std::mutex mu;
  static auto* libs = new std::map<std::string, std::pair<DynLib, std::shared_ptr<const WevtApi>>>();
  std::lock_guard lock(mu);
  if (auto it = libs->find(library); it != libs->end()) return it->second.second;
  DynLib lib(library);
  std::shared_ptr<WevtApi> api;
  if (lib.ok()) {
    api = std::make_shared<WevtApi>();
    bind_first(lib, api->query, {"EvtQuery"});
    bind_first(lib, api->next, {"EvtNext"});
    bind_first(lib, api->close, {"EvtClose"});
    bind_first(lib, api->render, {"EvtRender"});
    bind_first(lib, api->format_message, {"EvtFormatMessage"});
    bind_first(lib, api->open_publisher, {"EvtOpenPublisherMetadata"});
    if (!api->query || !api->next || !api->close) api.reset();
  }
  std::shared_ptr<const WevtApi> shared = std::move(api);
  libs->emplace(library, std::make_pair(std::move(lib), shared));
  return shared;
}

// Closes an Event Log handle when it goes out of scope.
struct Owned {
  const WevtApi& api;
  EvtHandle h;
  ~Owned() {
    if (h) api.close(h);
  }
};

// The event's own message in the display's language; empty when its
// provider has none to give (its message file missing, say).
std::string formatted_message(const WevtApi& api, EvtHandle publisher, EvtHandle event) {
  if (!api.format_message) return {};
  DWORD used = 0;
  if (api.format_message(publisher, event, 0, 0, nullptr, FORMAT_MESSAGE_EVENT, 0, nullptr, &used) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || used == 0)
    return {};
  std::wstring text(used, L'\0');
  if (!api.format_message(publisher, event, 0, 0, nullptr, FORMAT_MESSAGE_EVENT, used, text.data(), &used))
    return {};
  text.resize(wcsnlen(text.c_str(), text.size()));
  return narrow(text);
}

std::string xml_unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const auto semi = s.find(';', i);
    if (semi == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const unsigned long code = std::strtoul(std::string(name.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
      std::wstring one;
      if (code > 0 && code < 0x10000) one = std::wstring(1, static_cast<wchar_t>(code));
      out += narrow(one);
    } else {
      out += s.substr(i, semi - i + 1);
    }
    i = semi;
  }
  return out;
}

// The event's data values ("<Data>" of its XML), joined by "; ": what is
// left to tell when the provider gives no message.
std::string data_values(const WevtApi& api, EvtHandle event) {
  if (!api.render) return {};
  DWORD used = 0, properties = 0;
  if (api.render(nullptr, event, RENDER_EVENT_XML, 0, nullptr, &used, &properties) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || used == 0)
    return {};
  std::wstring xml(used / sizeof(wchar_t) + 1, L'\0');
  if (!api.render(nullptr, event, RENDER_EVENT_XML, static_cast<DWORD>(xml.size() * sizeof(wchar_t)), xml.data(),
                  &used, &properties))
    return {};
  xml.resize(wcsnlen(xml.c_str(), xml.size()));
  const std::string text = narrow(xml);
  std::vector<std::string> values;
  for (std::size_t at = text.find("<Data"); at != std::string::npos; at = text.find("<Data", at + 5)) {
    const auto open_end = text.find('>', at);
    if (open_end == std::string::npos) break;
    if (text[open_end - 1] == '/') continue;  // <Data .../>: no value
    const auto close = text.find("</Data>", open_end);
    if (close == std::string::npos) break;
    std::string value = trim(xml_unescaped(std::string_view(text).substr(open_end + 1, close - open_end - 1)));
    if (!value.empty()) values.push_back(std::move(value));
  }
  return join(values, "; ");
}

// "Provider[@Name='X']" of the query: the publisher whose messages
// describe its events.
std::wstring provider_of(const std::string& query) {
  const std::string open = "Provider[@Name='";
  const auto a = query.find(open);
  if (a == std::string::npos) return {};
  const auto b = query.find('\'', a + open.size());
  return b == std::string::npos ? std::wstring() : widen(query.substr(a + open.size(), b - a - open.size()));
}

std::vector<std::string> ask(const WevtApi& api, const std::string& channel, const std::string& query, int max) {
  std::vector<std::string> out;
  Owned results{api, api.query(nullptr, widen(channel).c_str(), widen(query).c_str(),
                               QUERY_CHANNEL_PATH | QUERY_FORWARD_DIRECTION)};
  if (!results.h || max <= 0) return out;
  std::vector<EvtHandle> events(static_cast<std::size_t>(max), nullptr);
  DWORD returned = 0;
  if (!api.next(results.h, static_cast<DWORD>(max), events.data(), NEXT_TIMEOUT_MS, 0, &returned)) return out;
  const std::wstring provider = provider_of(query);
  Owned publisher{api, api.open_publisher && !provider.empty()
                           ? api.open_publisher(nullptr, provider.c_str(), nullptr, 0, 0)
                           : nullptr};
  for (DWORD i = 0; i < returned && i < events.size(); ++i) {
    Owned event{api, events[i]};
    std::string text = formatted_message(api, publisher.h, event.h);
    if (trim(text).empty()) text = data_values(api, event.h);
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

SystemLogQuery system_event_log(const std::string& library) {
  auto api = load_wevtapi(library);
  return [api](const std::string& channel, const std::string& query, int max) {
    std::vector<std::string> out;
    if (!api) return out;
    try {
      out = ask(*api, channel, query, max);
    } catch (...) {
      out.clear();
    }
    return out;
  };
}

}  // namespace orv
