// A stand-in for Windows' event log library: exports the calls the event
// watcher makes and answers from events a test adds through the
// fake_wevt_* functions. A query selects the events of the provider its
// XPath names ("Provider[@Name='X']", and "EventID=N" when given); it
// remembers the channel, the XPath and the flags it was asked with. An
// event without a message cannot be formatted (as when the provider's
// message file is missing) and is rendered as XML with its data.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

constexpr DWORD ERROR_EVT_MESSAGE_NOT_FOUND_CODE = 15027;

struct Event {
  std::wstring provider;
  int id = 0;
  std::wstring message;  // empty: cannot be formatted
  std::wstring xml;
};

struct Results {
  std::vector<Event*> events;
  std::size_t next = 0;
};

struct State {
  std::vector<Event*> events;
  std::wstring last_channel, last_query;
  DWORD last_flags = 0, last_batch = 0;
  int queries = 0, open_handles = 0;
} g;

std::wstring between(const std::wstring& s, const std::wstring& open, const std::wstring& close) {
  const auto a = s.find(open);
  if (a == std::wstring::npos) return {};
  const auto b = s.find(close, a + open.size());
  return b == std::wstring::npos ? std::wstring() : s.substr(a + open.size(), b - a - open.size());
}

BOOL fill(const std::wstring& text, DWORD room_chars, wchar_t* out, DWORD* used_chars) {
  *used_chars = static_cast<DWORD>(text.size() + 1);
  if (room_chars < text.size() + 1 || !out) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

}  // namespace

// ---- control ----
FAKE_EXPORT void fake_wevt_reset() {
  for (Event* e : g.events) delete e;
  g = State{};
}
// `data`: the event's data values, separated by '|'.
FAKE_EXPORT void fake_wevt_add_event(const wchar_t* provider, int id, const wchar_t* message, const wchar_t* data) {
  auto* e = new Event{provider, id, message, {}};
  e->xml = L"<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider Name='" +
           e->provider + L"'/><EventID>" + std::to_wstring(id) + L"</EventID></System><EventData>";
  std::wstring rest = data;
  for (std::size_t at = 0, n = 1; at <= rest.size(); ++n) {
    const auto bar = rest.find(L'|', at);
    const std::wstring value = rest.substr(at, bar == std::wstring::npos ? std::wstring::npos : bar - at);
    if (!value.empty()) e->xml += L"<Data Name='param" + std::to_wstring(n) + L"'>" + value + L"</Data>";
    if (bar == std::wstring::npos) break;
    at = bar + 1;
  }
  e->xml += L"</EventData></Event>";
  g.events.push_back(e);
}
FAKE_EXPORT const wchar_t* fake_wevt_last_channel() { return g.last_channel.c_str(); }
FAKE_EXPORT const wchar_t* fake_wevt_last_query() { return g.last_query.c_str(); }
FAKE_EXPORT DWORD fake_wevt_last_flags() { return g.last_flags; }
FAKE_EXPORT DWORD fake_wevt_last_batch() { return g.last_batch; }
FAKE_EXPORT int fake_wevt_queries() { return g.queries; }
FAKE_EXPORT int fake_wevt_open_handles() { return g.open_handles; }

// ---- the library's calls ----
FAKE_EXPORT void* WINAPI EvtQuery(void*, const wchar_t* path, const wchar_t* query, DWORD flags) {
  ++g.queries;
  g.last_channel = path ? path : L"";
  g.last_query = query ? query : L"";
  g.last_flags = flags;
  const std::wstring provider = between(g.last_query, L"Provider[@Name='", L"']");
  const std::wstring id = between(g.last_query, L"EventID=", L")");
  auto* r = new Results;
  for (Event* e : g.events)
    if (e->provider == provider && (id.empty() || std::to_wstring(e->id) == id)) r->events.push_back(e);
  ++g.open_handles;
  return r;
}

FAKE_EXPORT BOOL WINAPI EvtNext(void* results, DWORD count, void** events, DWORD, DWORD, DWORD* returned) {
  auto* r = static_cast<Results*>(results);
  g.last_batch = count;
  *returned = 0;
  while (*returned < count && r->next < r->events.size()) {
    events[(*returned)++] = r->events[r->next++];
    ++g.open_handles;
  }
  if (*returned == 0) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  return TRUE;
}

FAKE_EXPORT BOOL WINAPI EvtClose(void* handle) {
  // Result sets are the only handles owned here; events and publishers
  // point into the test's table.
  for (Event* e : g.events)
    if (e == handle) {
      --g.open_handles;
      return TRUE;
    }
  if (handle == reinterpret_cast<void*>(&g)) {
    --g.open_handles;
    return TRUE;
  }
  delete static_cast<Results*>(handle);
  --g.open_handles;
  return TRUE;
}

FAKE_EXPORT void* WINAPI EvtOpenPublisherMetadata(void*, const wchar_t*, const wchar_t*, DWORD, DWORD) {
  ++g.open_handles;
  return &g;
}

FAKE_EXPORT BOOL WINAPI EvtFormatMessage(void*, void* event, DWORD, DWORD, void*, DWORD flags, DWORD size,
                                         wchar_t* buffer, DWORD* used) {
  auto* e = static_cast<Event*>(event);
  if (flags != 1 || e->message.empty()) {  // 1: the event's own message
    SetLastError(ERROR_EVT_MESSAGE_NOT_FOUND_CODE);
    return FALSE;
  }
  return fill(e->message, size, buffer, used);
}

FAKE_EXPORT BOOL WINAPI EvtRender(void*, void* fragment, DWORD flags, DWORD size, void* buffer, DWORD* used,
                                  DWORD* properties) {
  if (flags != 1) {  // 1: the event as XML
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (properties) *properties = 0;
  DWORD chars = 0;
  const BOOL ok = fill(static_cast<Event*>(fragment)->xml, size / sizeof(wchar_t), static_cast<wchar_t*>(buffer), &chars);
  *used = chars * sizeof(wchar_t);
  return ok;
}
