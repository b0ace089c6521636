/*
 * Exercises the registry calls against hive files in a temporary directory, covering stored
 * values, deletion, refused arguments, failed writes and several processes writing at once. Each
 * test declares a RegistrySandbox before its first registry call, because the constructor sets the
 * directory the hives live in and clears the injected write failure. Create and QueryBytes wrap
 * the repeated steps of making a key and reading a value whole. The last tests also work on the
 * files directly, by checking which ones exist or by writing a hive by hand.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry_testing.h"
#include "platform/tests/registry_sandbox.h"

namespace {

// A failure is recorded with EXPECT because the fatal ASSERT form cannot be used in a function
// that returns a value. The test therefore goes on with whatever handle came back. The caller has
// to close the key.
HKEY Create(HKEY root, const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << path;
  return key;
}

std::string QueryBytes(HKEY key, const char* name, DWORD* type) {
  DWORD size = 0;
  if (RegQueryValueEx(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return "<none>";
  std::string data(size, 'J');  // junk that a short copy would leave behind
  EXPECT_EQ(RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size),
            ERROR_SUCCESS);
  // The second call may change the size, so the result is cut to what it reported. Bytes it
  // claimed but did not copy stay 'J' and break the comparison.
  data.resize(size);
  return data;
}

TEST(RegistryValues, TypedValuesSurviveAReopenWithCaseInsensitiveNames) {
  RegistrySandbox sandbox;
  struct ValueCase {
    const char* name;
    DWORD type;
    std::string data;
  };
  const uint32_t dword = 0x11223344;
  const uint64_t qword = 0x0102030405060708ull;
  // Explicit lengths keep the embedded zeros, which a plain C string would lose: "default" is 7
  // letters plus its terminator, 8 bytes. The blob holds a line break, a percent sign and a colon,
  // characters that the text form of the hive uses itself.
  const ValueCase cases[] = {
      {"", REG_SZ, std::string("default\0", 8)},
      {"Text", REG_SZ, std::string("caf\xc3\xa9 with blanks\0", 18)},
      {"Count", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4)},
      {"Blob", REG_BINARY, std::string("\0\n%:\xff", 5)},
      {"Big", REG_QWORD, std::string(reinterpret_cast<const char*>(&qword), 8)},
  };
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Velqor\\Movani");
  for (const ValueCase& c : cases) {
    ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                            static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);

  HKEY reopened = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\VELQOR\\movani", 0, KEY_READ, &reopened),
            ERROR_SUCCESS);
  for (const ValueCase& c : cases) {
    DWORD type = REG_NONE;
    // Looking names up in upper case shows that value names ignore case, as the differently
    // spelled path above does for keys. The empty name stays empty.
    std::string upper = c.name;
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(QueryBytes(reopened, upper.c_str(), &type), c.data) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // The hives are separate: neither the classes root nor the local machine sees the key.
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE}) {
    HKEY other = nullptr;
    EXPECT_EQ(RegOpenKeyEx(root, "Software", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
  }
  RegCloseKey(reopened);
  // The local machine is a hive of its own file.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, "Software\\Velqor"));
  EXPECT_TRUE(std::filesystem::exists(sandbox.directory() + "/local_machine.reg"));
}

TEST(RegistryValues, ShortBufferReportsTheSizeNeeded) {
  RegistrySandbox sandbox;
  HKEY key = Create(HKEY_CURRENT_USER, "K");
  // The array holds 12 characters and a terminator, so the size reported below has to be 13.
  const char text[] = "twelve bytes";
  ASSERT_EQ(RegSetValueEx(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  // The filler shows whether anything was copied: a refused read must leave all four bytes alone
  // and not deliver a cut value.
  char small[4] = {'x', 'x', 'x', 'x'};
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(std::string(small, 4), "xxxx");
  // A REG_SZ written without its terminator is stored with one.
  ASSERT_EQ(RegSetValueEx(key, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab"), 2),
            ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(QueryBytes(key, "w", &type), std::string("ab\0", 3));
  RegCloseKey(key);
}

TEST(RegistryKeys, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesEverything) {
  RegistrySandbox sandbox;
  // Creating the deepest key also creates CLSID and {A} on the way, which gives {A} the subkey
  // that makes the plain delete fail.
  RegCloseKey(Create(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32"));
  // This handle stays open across the deletion so that the write further down meets a key that no
  // longer exists.
  HKEY held = Create(HKEY_CLASSES_ROOT, "CLSID\\{A}");
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{A}"), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{A}\\InprocServer32", 0, KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);
  // A handle whose key went away says so instead of writing into nowhere.
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueEx(held, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_KEY_DELETED);
  RegCloseKey(held);
  // The parent stays, with no subkeys left.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &parent), ERROR_SUCCESS);
  char name[64];
  DWORD chars = sizeof name;
  // Finding nothing at index 0 proves that the tree delete removed {A} itself and not just what
  // was below it.
  EXPECT_EQ(RegEnumKeyEx(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(parent);
}

TEST(RegistryKeys, BadHandlesPathsAndSizesAreRefused) {
  RegistrySandbox sandbox;
  int not_a_key = 0;
  // A non-null pointer that the registry never handed out, so a check for null alone would not
  // catch it.
  HKEY bogus = reinterpret_cast<HKEY>(&not_a_key);
  const DWORD one = 1;
  HKEY key = nullptr;
  EXPECT_EQ(RegSetValueEx(bogus, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "\\lead", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  // The literal is a path with two backslashes in a row, which makes an empty component in the
  // middle.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "a\\\\b", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  // One character over the limit, and the value below is one byte over its own, so both checks are
  // tried right at the boundary.
  std::string long_name(kRegMaxKeyComponentChars + 1, 'n');
  EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, long_name.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                           nullptr),
            ERROR_INVALID_PARAMETER);
  key = Create(HKEY_CLASSES_ROOT, "ok");
  std::vector<BYTE> huge(kRegMaxValueBytes + 1);
  EXPECT_EQ(RegSetValueEx(key, "big", 0, REG_BINARY, huge.data(), static_cast<DWORD>(huge.size())),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST(RegistryFiles, InjectedWriteFailureLeavesTheHiveAsItWas) {
  RegistrySandbox sandbox;
  HKEY key = Create(HKEY_CURRENT_USER, "K");
  const DWORD first = 1;
  const DWORD second = 2;
  ASSERT_EQ(RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&first), 4),
            ERROR_SUCCESS);
  // The write of "a" uses up the first count and succeeds, and the write of "v" is the second and
  // fails.
  RegistryTestFailWrite(2);  // the second write from now
  const int64_t writes_before = RegistryTestWriteCount();
  EXPECT_EQ(RegSetValueEx(key, "a", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&first), 4),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&second), 4),
            ERROR_WRITE_FAULT);
  // The difference is 1 although two writes were tried, so the count takes in completed writes
  // only.
  EXPECT_EQ(RegistryTestWriteCount() - writes_before, 1);
  DWORD type = 0;
  // The old value 1 must still be read through the same open handle, so the failed write may not
  // show in what later queries return.
  EXPECT_EQ(QueryBytes(key, "v", &type), std::string(reinterpret_cast<const char*>(&first), 4));
  // The hook fires once.
  EXPECT_EQ(RegSetValueEx(key, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&second), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegistryFiles, ConcurrentProcessesLoseNoWrite) {
  RegistrySandbox sandbox;
  constexpr int kProcesses = 4;
  constexpr int kValuesEach = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child reports through its exit status, since expectations recorded in its copy of the
      // test would not reach the parent. At most 25 writes can fail, which keeps 100 distinct as
      // the code for a key that could not be created.
      int failures = 0;
      HKEY key = nullptr;
      if (RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
          ERROR_SUCCESS) {
        _exit(100);
      }
      for (int i = 0; i < kValuesEach; ++i) {
        // Names run from p0v0 to p3v24, so no two processes write the same value and a lost update
        // shows up as a missing name.
        std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
        DWORD value = static_cast<DWORD>(i);
        if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          4) != ERROR_SUCCESS) {
          ++failures;
        }
      }
      RegCloseKey(key);
      // Leaving with _exit skips the destructors. A normal return would run the sandbox's, which
      // deletes the directory the other processes are still using.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  int count = 0;
  for (;;) {
    char name[64];
    // The length is both input and output, so it is set again for each value; otherwise the
    // previous name's length would become the next limit.
    DWORD chars = sizeof name;
    if (RegEnumValue(key, count, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    ++count;
  }
  // Four processes with 25 values each must give 100. Fewer means that one process wrote the hive
  // back without another's change.
  EXPECT_EQ(count, kProcesses * kValuesEach);
  RegCloseKey(key);
  // Temporary files never remain beside the hive.
  for (const auto& entry : std::filesystem::directory_iterator(sandbox.directory())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST(RegistryFiles, DefaultDirectoryIsUnderTheXdgConfigFolder) {
  RegistrySandbox sandbox;
  // The sandbox's own variable has to go first for the default location to be used. Pointing the
  // configuration folder at the sandbox keeps the files where its destructor removes them.
  unsetenv("PLATFORM_REGISTRY_DIR");
  setenv("XDG_CONFIG_HOME", sandbox.directory().c_str(), 1);
  RegCloseKey(Create(HKEY_CLASSES_ROOT, "Here"));
  EXPECT_TRUE(
      std::filesystem::exists(sandbox.directory() + "/controlhost-registry/classes_root.reg"));
  // The environment belongs to the whole process, so a value left here would carry over into later
  // tests.
  unsetenv("XDG_CONFIG_HOME");
}

TEST(RegistryFiles, DamagedLinesAreSkippedAndTheRestIsKept) {
  RegistrySandbox sandbox;
  {
    std::ofstream hive(sandbox.directory() + "/current_user.reg");
    // Two lines are damaged: a value without its fields, and a key whose name has a broken percent
    // escape.
    hive << "controlhost-registry 1\nK :Good\nV :v 4 :%01%00%00%00\nV broken\n"
         << "K :Bad%Z\nV :w 1 :ok%00\n";
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Good", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(QueryBytes(key, "v", &type), std::string("\1\0\0\0", 4));
  // The value follows the damaged key line, yet it is found under Good: a skipped key line leaves
  // the key before it current.
  EXPECT_EQ(QueryBytes(key, "w", &type), std::string("ok\0", 3));
  RegCloseKey(key);
}

}  // namespace
