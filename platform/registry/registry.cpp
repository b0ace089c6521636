/*
 * Keeps three registry hives as text files and serves the Reg calls from them. A call that reads
 * or changes keys takes g_registry_mutex, resolves its handle to a hive and a lower-case path, and
 * passes a lambda to WithHive. WithHive locks the hive's lock file, loads the whole hive, runs the
 * lambda and saves the hive if the lambda marked it changed. No hive data stays in memory between
 * calls, so handles carry paths instead of pointers, and changes by other processes show up at the
 * next call.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry_testing.h"

namespace {

enum class Hive { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2 };

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;  // raw bytes
};

// Lookups go by the lower-case map key in HiveData; the path here keeps the spelling that
// enumeration returns.
struct Key {
  std::string path;  // as first created, components joined by '\'
  std::vector<Value> values;
};

// One hive in memory: every key by its lower-case path; "" is the root and always present.
// `order` keeps creation order for enumeration.
struct HiveData {
  std::map<std::string, Key> keys;
  // Must list exactly the paths in `keys`: SaveHive and Children look each one up with at(), which
  // throws on a missing key. AddKey and EraseTree update both together.
  std::vector<std::string> order;
  bool changed = false;
};

// Names a key without pinning it. If the key is deleted, calls through the handle return
// ERROR_KEY_DELETED; if a key is created again at the same path, the handle works again.
struct KeyHandle {
  Hive hive;
  std::string path;  // lower-case
};

// Process-wide: the registry is one per process, like the hive files it stands for. The
// mutex serialises this process's calls; the file lock serialises processes.
std::mutex g_registry_mutex;
// The open handles. Membership is tested by pointer value before a handle is dereferenced, which
// is how a closed or made-up HKEY is turned away.
std::set<KeyHandle*> g_handles;      // guarded by g_registry_mutex
// 0 means off; n makes the nth write from now fail.
int64_t g_fail_write_countdown = 0;  // guarded by g_registry_mutex
std::atomic<int64_t> g_write_count{0};
bool g_environment_read = false;  // guarded by g_registry_mutex
std::string g_write_failure;      // guarded by g_registry_mutex

constexpr char kFileMagic[] = "controlhost-registry 1";
constexpr auto kLockWait = std::chrono::seconds(5);

// Folds ASCII letters only, whatever the locale. Other bytes stay as they are, so names that
// differ in the case of a non-ASCII letter are different keys.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Read from the environment on every WithHive call, so a changed variable moves the registry at
// the next call. An empty variable counts as unset.
std::string RegistryDirectory() {
  if (const char* dir = std::getenv("PLATFORM_REGISTRY_DIR"); dir != nullptr && *dir != 0) {
    return dir;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != 0) {
    return std::string(config) + "/controlhost-registry";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != 0 ? home : ".") + "/.config/controlhost-registry";
}

// What failed and why, as the system says it: "cannot create FILE: Permission denied".
std::string Failure(const char* what, const std::string& path) {
  // Reads errno, so callers build the message before a close or unlink can overwrite it.
  return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
}

// Creates each leading part in turn: "/a/b" tries "/a", then "/a/b". The empty part before the
// first slash is skipped.
bool MakeDirectories(const std::string& path, std::string* failure) {
  std::string partial;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      *failure = Failure("create the folder", partial);
      return false;
    }
    pos = next + 1;
  }
  // EEXIST was accepted above even if the name belongs to a plain file, so the final path is
  // checked to be a folder.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  // When stat succeeded on something that is no folder, errno may still be EEXIST from mkdir,
  // which would make a misleading message.
  if (errno == 0 || errno == EEXIST) errno = ENOTDIR;
  *failure = Failure("use the folder", path);
  return false;
}

const char* HiveFileName(Hive hive) {
  switch (hive) {
    case Hive::kClassesRoot:
      return "classes_root.reg";
    case Hive::kCurrentUser:
      return "current_user.reg";
    case Hive::kLocalMachine:
      return "local_machine.reg";
  }
  return "current_user.reg";
}

// Text form: names and data are written with %XX escapes for bytes that are blanks,
// controls, '%' or above 0x7e, after a ':' so that an empty name is visible.
std::string Escape(std::string_view text) {
  std::string out = ":";
  for (unsigned char c : text) {
    // A blank separates fields and a newline ends an entry, so neither may appear raw; '%' is
    // escaped because it starts an escape. "A B" becomes ":A%20B".
    if (c <= 0x20 || c == '%' || c >= 0x7f) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool Unescape(std::string_view text, std::string* out) {
  if (text.empty() || text[0] != ':') return false;
  out->clear();
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must be present: in ":%4" the '%' is at 1 and the size is 3, so 1 + 2 >= 3
    // rejects it, while ":%41" passes and gives "A".
    if (i + 2 >= text.size()) return false;
    char hex[3] = {text[i + 1], text[i + 2], 0};
    char* end = nullptr;
    long value = std::strtol(hex, &end, 16);
    if (end != hex + 2) return false;
    out->push_back(static_cast<char>(value));
    i += 2;
  }
  return true;
}

// The parts point into `line` and are valid only while it is unchanged. Two blanks in a row give
// an empty part, which raises the count, so LoadHive rejects such a line.
std::vector<std::string_view> SplitSpaces(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t next = line.find(' ', pos);
    if (next == std::string_view::npos) next = line.size();
    parts.push_back(line.substr(pos, next - pos));
    pos = next + 1;
  }
  return parts;
}

void AddKey(HiveData* hive, const std::string& display_path) {
  std::string lower = Lower(display_path);
  // A key that exists keeps its first spelling, its values and its place in the order.
  if (hive->keys.count(lower) != 0) return;
  hive->keys[lower].path = display_path;
  hive->order.push_back(lower);
}

// Reads a hive file; a missing file is an empty hive. Lines that do not parse are skipped
// with a diagnostic, so a damaged file loses those entries but never stops the registry.
bool LoadHive(const std::string& file, HiveData* hive) {
  // The root is added before the file is opened, so a missing file still gives a usable hive, and
  // the root comes first in the order.
  AddKey(hive, "");
  FILE* in = std::fopen(file.c_str(), "re");
  // Failures other than a missing file return false, which WithHive reports as ERROR_BADDB;
  // treating them as an empty hive would let the next save overwrite the real one.
  if (in == nullptr) return errno == ENOENT;
  std::string line;
  std::string current;  // lower-case path of the key the V lines belong to
  bool header_seen = false;
  int c;
  size_t line_number = 0;
  auto handle_line = [&]() {
    ++line_number;
    // Only the first line is compared with the magic. If it differs, it is parsed as an ordinary
    // entry, so a file without the header still loads.
    if (!header_seen) {
      header_seen = true;
      if (line == kFileMagic) return;
    }
    std::vector<std::string_view> parts = SplitSpaces(line);
    std::string name;
    if (parts.size() == 2 && parts[0] == "K" && Unescape(parts[1], &name)) {
      // A repeated K line adds nothing but makes that key current again, so the V lines after it
      // go to the existing key.
      AddKey(hive, name);
      current = Lower(name);
      return;
    }
    std::string data;
    if (parts.size() == 4 && parts[0] == "V" && Unescape(parts[1], &name) &&
        Unescape(parts[3], &data)) {
      std::string type_text(parts[2]);
      char* end = nullptr;
      unsigned long type = std::strtoul(type_text.c_str(), &end, 10);
      // `current` starts empty, so V lines ahead of any K line go to the root key.
      auto it = hive->keys.find(current);
      if (!type_text.empty() && end != nullptr && *end == 0 && it != hive->keys.end()) {
        it->second.values.push_back({name, static_cast<DWORD>(type), data});
        return;
      }
    }
    std::fprintf(stderr, "registry: %s: line %zu ignored\n", file.c_str(), line_number);
  };
  while ((c = std::fgetc(in)) != EOF) {
    if (c == '\n') {
      handle_line();
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // The last line may lack its newline.
  if (!line.empty()) handle_line();
  std::fclose(in);
  return true;
}

// Writes the whole hive to a temporary file beside the target and renames it over the target, so a
// reader finds either the old or the new content. On failure the temporary file is removed and the
// old hive stays.
bool SaveHive(const std::string& file, const HiveData& hive, std::string* failure) {
  std::string text = std::string(kFileMagic) + "\n";
  for (const std::string& lower : hive.order) {
    const Key& key = hive.keys.at(lower);
    if (!lower.empty()) text += "K " + Escape(key.path) + "\n";
    // The root is implied by LoadHive, so it is written only when it has values, as "K :", an
    // escaped empty name.
    if (lower.empty() && key.values.empty()) continue;
    if (lower.empty()) text += "K :\n";
    for (const Value& value : key.values) {
      text += "V " + Escape(value.name) + " " + std::to_string(value.type) + " " +
              Escape(value.data) + "\n";
    }
  }
  std::string temporary = file + ".tmp." + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *failure = Failure("create", temporary);
    return false;
  }
  size_t written = 0;
  // write may take only part of the text, so the loop continues from the bytes already accepted.
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes does not set errno, so it gets a value here for the message.
      if (n == 0) errno = ENOSPC;
      *failure = Failure("write", temporary);
      close(fd);
      unlink(temporary.c_str());
      return false;
    }
    written += static_cast<size_t>(n);
  }
  // The data is flushed before the rename; otherwise a system crash could leave the new name on
  // incomplete content.
  bool ok = fsync(fd) == 0;
  // close is the left operand so that the descriptor is released even when fsync failed.
  ok = close(fd) == 0 && ok;
  if (!ok) *failure = Failure("write", temporary);
  if (ok && rename(temporary.c_str(), file.c_str()) != 0) {
    *failure = Failure("replace", file);
    ok = false;
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}

// Needs g_registry_mutex held. RegistryTestFailWrite also sets the flag, so a count set by a test
// is not replaced later by the environment.
void ReadEnvironmentOnce() {
  if (g_environment_read) return;
  g_environment_read = true;
  if (const char* fail = std::getenv("PLATFORM_REGISTRY_FAIL_WRITE"); fail != nullptr) {
    g_fail_write_countdown = std::strtoll(fail, nullptr, 10);
    if (g_fail_write_countdown < 0) g_fail_write_countdown = 0;
  }
}

// Runs `operation` on a hive under both locks. A changing operation sets hive.changed; the
// hive is then written back, unless the test hook fails this write.
LONG WithHive(Hive hive_id, bool may_write, const std::function<LONG(HiveData&)>& operation) {
  ReadEnvironmentOnce();
  std::string directory = RegistryDirectory();
  if (may_write && !MakeDirectories(directory, &g_write_failure)) return ERROR_CANTWRITE;
  std::string file = directory + "/" + HiveFileName(hive_id);
  // The lock is on a separate file because SaveHive replaces the hive file by rename: a lock on
  // the hive itself would stay with the replaced file, and the next process would lock a different
  // one.
  std::string lock_file = file + ".lock";
  int lock_fd = -1;
  // A read creates no folder. If the folder is absent, or the lock file cannot be opened, the read
  // goes on without a file lock; a write in that position fails.
  if (may_write || access(directory.c_str(), F_OK) == 0) {
    lock_fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0 && may_write) {
      g_write_failure = Failure("create", lock_file);
      return ERROR_CANTWRITE;
    }
  }
  if (lock_fd >= 0) {
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    // flock has no timeout, so the lock is tried without blocking every 5 ms until kLockWait has
    // passed. Readers share the lock; a writer needs it alone.
    while (flock(lock_fd, (may_write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) ||
          std::chrono::steady_clock::now() >= deadline) {
        close(lock_fd);
        return ERROR_LOCK_VIOLATION;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  HiveData hive;
  LONG result = ERROR_SUCCESS;
  if (!LoadHive(file, &hive)) {
    result = ERROR_BADDB;
  } else {
    result = operation(hive);
    if (result == ERROR_SUCCESS && hive.changed) {
      // With a count of 2 the first write lowers it to 1 and goes ahead, the second reaches 0 and
      // fails, and after that the hook is off. Calls that change nothing do not count.
      if (g_fail_write_countdown > 0 && --g_fail_write_countdown == 0) {
        result = ERROR_WRITE_FAULT;
      } else if (!SaveHive(file, hive, &g_write_failure)) {
        result = ERROR_CANTWRITE;
      } else {
        // Counts completed saves only, not failed ones or calls that left the hive unchanged.
        ++g_write_count;
      }
    }
  }
  if (lock_fd >= 0) close(lock_fd);  // closing releases the lock
  return result;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// Resolves a handle to its hive and lower-case path; false for an unknown handle.
bool Resolve(HKEY key, Hive* hive, std::string* path) {
  if (key == HKEY_CLASSES_ROOT) {
    *hive = Hive::kClassesRoot;
    path->clear();
    return true;
  }
  if (key == HKEY_CURRENT_USER) {
    *hive = Hive::kCurrentUser;
    path->clear();
    return true;
  }
  if (key == HKEY_LOCAL_MACHINE) {
    *hive = Hive::kLocalMachine;
    path->clear();
    return true;
  }
  auto* handle = reinterpret_cast<KeyHandle*>(key);
  if (g_handles.count(handle) == 0) return false;
  *hive = handle->hive;
  *path = handle->path;
  return true;
}

// Checks and splits a sub-key path; "" and null give no components.
LONG SplitSubKey(LPCSTR sub_key, std::vector<std::string>* components) {
  components->clear();
  if (sub_key == nullptr || *sub_key == 0) return ERROR_SUCCESS;
  std::string_view text(sub_key);
  if (text.size() > kRegMaxKeyPathChars) return ERROR_INVALID_PARAMETER;
  if (text.front() == '\\') return ERROR_BAD_PATHNAME;
  size_t pos = 0;
  // The <= lets the loop run once more after a final backslash, which yields the empty part
  // tolerated below.
  while (pos <= text.size()) {
    size_t next = text.find('\\', pos);
    if (next == std::string_view::npos) next = text.size();
    std::string_view part = text.substr(pos, next - pos);
    if (part.empty()) {
      if (next == text.size()) break;  // a trailing backslash is tolerated
      return ERROR_BAD_PATHNAME;
    }
    if (part.size() > kRegMaxKeyComponentChars) return ERROR_INVALID_PARAMETER;
    components->emplace_back(part);
    pos = next + 1;
  }
  return ERROR_SUCCESS;
}

// Paths under the root have no leading backslash: "" and "a" give "a", then "a" and "b" give
// "a\b".
std::string Join(const std::string& base, const std::string& part) {
  return base.empty() ? part : base + "\\" + part;
}

Key* FindKey(HiveData& hive, const std::string& lower_path) {
  auto it = hive.keys.find(lower_path);
  return it == hive.keys.end() ? nullptr : &it->second;
}

// A null name and "" both mean the key's unnamed value. The pointer is into key.values and is
// invalid once a value is added or erased.
Value* FindValue(Key& key, LPCSTR name) {
  std::string lower = Lower(name == nullptr ? "" : name);
  for (Value& value : key.values) {
    if (Lower(value.name) == lower) return &value;
  }
  return nullptr;
}

// The handle belongs to g_handles until RegCloseKey removes and deletes it.
HKEY NewHandle(Hive hive, const std::string& lower_path) {
  auto* handle = new (std::nothrow) KeyHandle{hive, lower_path};
  if (handle == nullptr) return nullptr;
  g_handles.insert(handle);
  return reinterpret_cast<HKEY>(handle);
}

// Direct children of a key, in creation order.
std::vector<const Key*> Children(const HiveData& hive, const std::string& lower_path) {
  std::vector<const Key*> children;
  std::string prefix = lower_path.empty() ? "" : lower_path + "\\";
  for (const std::string& lower : hive.order) {
    if (lower.empty() || lower.size() <= prefix.size()) continue;
    if (lower.compare(0, prefix.size(), prefix) != 0) continue;
    // A further backslash means a deeper level: with the prefix "a\", "a\b" is a child and "a\b\c"
    // is not.
    if (lower.find('\\', prefix.size()) != std::string::npos) continue;
    children.push_back(&hive.keys.at(lower));
  }
  return children;
}

// Removes all keys below lower_path, and the key itself unless keep_root is set. Values of a kept
// key are left for the caller to clear. The hive is marked changed in either case.
void EraseTree(HiveData& hive, const std::string& lower_path, bool keep_root) {
  // The backslash keeps siblings out: deleting "a\b" must not touch "a\bc".
  std::string prefix = lower_path + "\\";
  std::vector<std::string> kept;
  for (const std::string& lower : hive.order) {
    // The root's path is empty, so the prefix test would not match its children; for it, every
    // other key is inside.
    bool inside =
        lower_path.empty() ? !lower.empty() : lower.compare(0, prefix.size(), prefix) == 0;
    bool is_root = lower == lower_path;
    if (inside || (is_root && !keep_root)) {
      hive.keys.erase(lower);
    } else {
      kept.push_back(lower);
    }
  }
  hive.order = kept;
  hive.changed = true;
}

// *size goes in as the buffer's capacity and comes out as the value's size, even on failure. Six
// bytes into a buffer of four copy nothing, set *size to 6 and return ERROR_MORE_DATA; null data
// only asks for the size.
LONG CopyOut(const std::string& bytes, LPBYTE data, LPDWORD size) {
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  DWORD available = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (available < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// On success *chars excludes the final 0, on ERROR_MORE_DATA it includes it. For "Run", a capacity
// of 3 fails and asks for 4, and a capacity of 4 copies the name and reports 3.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD chars) {
  if (buffer == nullptr || chars == nullptr) return ERROR_INVALID_PARAMETER;
  if (*chars <= name.size()) {
    *chars = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

void RegistryTestFailWrite(int64_t n) {
  std::lock_guard lock(g_registry_mutex);
  g_environment_read = true;
  g_fail_write_countdown = n < 0 ? 0 : n;
}

int64_t RegistryTestWriteCount() { return g_write_count.load(); }

// Holds the latest failure; a later successful write does not clear it.
std::string RegistryWriteFailure() {
  std::lock_guard lock(g_registry_mutex);
  return g_write_failure;
}

LONG RegCreateKeyEx(HKEY key, LPCSTR sub_key, DWORD /*reserved*/, LPSTR /*class_name*/,
                    DWORD /*options*/, REGSAM /*sam*/, void* /*security*/, PHKEY result,
                    LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string base;
  if (!Resolve(key, &hive_id, &base)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> components;
  LONG status = SplitSubKey(sub_key, &components);
  if (status != ERROR_SUCCESS) return status;
  std::string target;
  bool created = false;
  // Opens for writing even if the key turns out to exist, so this call needs a writable folder and
  // the exclusive lock. The file is saved only if a key was added.
  status = WithHive(hive_id, true, [&](HiveData& hive) -> LONG {
    Key* base_key = FindKey(hive, base);
    if (base_key == nullptr) return ERROR_KEY_DELETED;
    std::string display = base_key->path;
    std::string lower = base;
    for (const std::string& part : components) {
      display = Join(display, part);
      lower = Join(lower, Lower(part));
      if (Key* existing = FindKey(hive, lower); existing != nullptr) {
        // New keys take over the existing spelling of their parents: if "Software" exists, asking
        // for "SOFTWARE\New" creates "Software\New".
        display = existing->path;
        continue;
      }
      AddKey(&hive, display);
      hive.changed = true;
      created = true;
    }
    target = lower;
    return ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  *result = NewHandle(hive_id, target);
  if (*result == nullptr) return ERROR_OUTOFMEMORY;
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, LPCSTR sub_key, DWORD /*options*/, REGSAM /*sam*/, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string base;
  if (!Resolve(key, &hive_id, &base)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> components;
  LONG status = SplitSubKey(sub_key, &components);
  if (status != ERROR_SUCCESS) return status;
  std::string target = base;
  for (const std::string& part : components) target = Join(target, Lower(part));
  status = WithHive(hive_id, false, [&](HiveData& hive) -> LONG {
    // Checked first to tell a deleted base key from a sub-key that was never there.
    if (FindKey(hive, base) == nullptr) return ERROR_KEY_DELETED;
    return FindKey(hive, target) == nullptr ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  });
  if (status != ERROR_SUCCESS) return status;
  *result = NewHandle(hive_id, target);
  return *result == nullptr ? ERROR_OUTOFMEMORY : ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Predefined keys are never in g_handles; without this test, closing one would report an invalid
  // handle.
  if (IsPredefined(key)) return ERROR_SUCCESS;
  std::lock_guard lock(g_registry_mutex);
  auto* handle = reinterpret_cast<KeyHandle*>(key);
  // erase both checks the handle and withdraws it, so a second close finds nothing and does not
  // delete twice.
  if (g_handles.erase(handle) == 0) return ERROR_INVALID_HANDLE;
  delete handle;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, LPCSTR value_name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                   DWORD size) {
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  if (size > kRegMaxValueBytes) return ERROR_INVALID_PARAMETER;
  if (value_name != nullptr && std::strlen(value_name) > kRegMaxValueNameChars) {
    return ERROR_INVALID_PARAMETER;
  }
  std::string bytes(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size);
  // Text values are stored with a final 0 even if the caller's size left it out: "abc" with size 3
  // is kept as 4 bytes, and RegQueryValueEx then reports 4.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != 0)) {
    bytes.push_back(0);
  }
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string path;
  if (!Resolve(key, &hive_id, &path)) return ERROR_INVALID_HANDLE;
  return WithHive(hive_id, true, [&](HiveData& hive) -> LONG {
    Key* target = FindKey(hive, path);
    if (target == nullptr) return ERROR_KEY_DELETED;
    // Overwriting keeps the value's original spelling and position; only a new name is appended.
    if (Value* existing = FindValue(*target, value_name); existing != nullptr) {
      existing->type = type;
      existing->data = bytes;
    } else {
      target->values.push_back({value_name == nullptr ? "" : value_name, type, bytes});
    }
    hive.changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueEx(HKEY key, LPCSTR value_name, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                     LPDWORD size) {
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string path;
  if (!Resolve(key, &hive_id, &path)) return ERROR_INVALID_HANDLE;
  return WithHive(hive_id, false, [&](HiveData& hive) -> LONG {
    Key* target = FindKey(hive, path);
    if (target == nullptr) return ERROR_KEY_DELETED;
    Value* value = FindValue(*target, value_name);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    // The type is set before the copy, so the caller gets it even when the buffer is too small or
    // only the size was asked for.
    if (type != nullptr) *type = value->type;
    return CopyOut(value->data, data, size);
  });
}

LONG RegDeleteValue(HKEY key, LPCSTR value_name) {
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string path;
  if (!Resolve(key, &hive_id, &path)) return ERROR_INVALID_HANDLE;
  return WithHive(hive_id, true, [&](HiveData& hive) -> LONG {
    Key* target = FindKey(hive, path);
    if (target == nullptr) return ERROR_KEY_DELETED;
    Value* value = FindValue(*target, value_name);
    if (value == nullptr) return ERROR_FILE_NOT_FOUND;
    // Turns the pointer from FindValue into an iterator by its index. Later values move down one
    // place, which shifts their RegEnumValue indexes.
    target->values.erase(target->values.begin() + (value - target->values.data()));
    hive.changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {
LONG DeleteKeyImpl(HKEY key, LPCSTR sub_key, bool tree) {
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string base;
  if (!Resolve(key, &hive_id, &base)) return ERROR_INVALID_HANDLE;
  std::vector<std::string> components;
  LONG status = SplitSubKey(sub_key, &components);
  if (status != ERROR_SUCCESS) return status;
  // A plain delete must name a sub-key. A tree delete without one empties the key itself.
  if (!tree && components.empty()) return ERROR_INVALID_PARAMETER;
  std::string target = base;
  for (const std::string& part : components) target = Join(target, Lower(part));
  return WithHive(hive_id, true, [&](HiveData& hive) -> LONG {
    if (FindKey(hive, base) == nullptr) return ERROR_KEY_DELETED;
    if (FindKey(hive, target) == nullptr) return ERROR_FILE_NOT_FOUND;
    // A plain delete refuses a key that still has children, so no key is left without its parent.
    if (!tree && !Children(hive, target).empty()) return ERROR_ACCESS_DENIED;
    if (tree && components.empty()) {
      // The key stays, so the caller's handle remains usable. Clearing the values does not mark
      // the hive changed; EraseTree does that for both steps.
      EraseTree(hive, target, /*keep_root=*/true);
      hive.keys[target].values.clear();
    } else {
      EraseTree(hive, target, /*keep_root=*/false);
    }
    if (target.empty()) hive.keys[""].values.clear();
    return ERROR_SUCCESS;
  });
}
}  // namespace

LONG RegDeleteKey(HKEY key, LPCSTR sub_key) { return DeleteKeyImpl(key, sub_key, false); }

LONG RegDeleteTree(HKEY key, LPCSTR sub_key) { return DeleteKeyImpl(key, sub_key, true); }

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD /*reserved*/,
                  LPSTR /*class_name*/, LPDWORD class_chars, void* /*last_write_time*/) {
  if (class_chars != nullptr) *class_chars = 0;
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string path;
  if (!Resolve(key, &hive_id, &path)) return ERROR_INVALID_HANDLE;
  return WithHive(hive_id, false, [&](HiveData& hive) -> LONG {
    if (FindKey(hive, path) == nullptr) return ERROR_KEY_DELETED;
    // The list is rebuilt for each call, so an index is stable only while the keys are. After
    // child 0 is deleted, the former child 1 is at index 0, and a loop that deletes as it goes
    // should keep asking for 0.
    std::vector<const Key*> children = Children(hive, path);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& full = children[index]->path;
    size_t slash = full.rfind('\\');
    return CopyName(slash == std::string::npos ? full : full.substr(slash + 1), name, name_chars);
  });
}

LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_chars, LPDWORD /*reserved*/,
                  LPDWORD type, LPBYTE data, LPDWORD size) {
  std::lock_guard lock(g_registry_mutex);
  Hive hive_id;
  std::string path;
  if (!Resolve(key, &hive_id, &path)) return ERROR_INVALID_HANDLE;
  return WithHive(hive_id, false, [&](HiveData& hive) -> LONG {
    Key* target = FindKey(hive, path);
    if (target == nullptr) return ERROR_KEY_DELETED;
    if (index >= target->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = target->values[index];
    // The name comes first: if it does not fit, type, data and size are untouched. If the data
    // then does not fit, *name_chars already holds the name's length, so a retry must set both
    // capacities again.
    LONG status = CopyName(value.name, name, name_chars);
    if (status != ERROR_SUCCESS) return status;
    if (type != nullptr) *type = value.type;
    return CopyOut(value.data, data, size);
  });
}
