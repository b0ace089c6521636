#pragma once
// Test helper: points the registry at a fresh temporary directory for one test and removes
// it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry_testing.h"

class RegistrySandbox {
 public:
  RegistrySandbox() {
    char pattern[] = "/tmp/registry-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    directory_ = made != nullptr ? made : "/tmp/registry-test-fallback";
    setenv("PLATFORM_REGISTRY_DIR", directory_.c_str(), 1);
    RegistryTestFailWrite(0);
  }
  ~RegistrySandbox() {
    RegistryTestFailWrite(0);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
};
