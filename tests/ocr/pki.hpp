// Certificates made at test time with the openssl tool, in a folder removed afterwards.
#pragma once

#include <string>

namespace pendrake::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] const std::string& path() const { return m_path; }
  [[nodiscard]] std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A test CA and certificates for 127.0.0.1: one it signed for the right names, one it signed
// for another name, and one self-signed that no one trusts.
class Pki {
 public:
  Pki();
  [[nodiscard]] std::string ca_file() const { return m_dir.file("ca.pem"); }
  [[nodiscard]] std::string cert(const std::string& which) const {
    return m_dir.file(which + ".pem");
  }
  [[nodiscard]] std::string key(const std::string& which) const {
    return m_dir.file(which + ".key");
  }

 private:
  TempDir m_dir;
};

// The shared PKI of the test binary, made on first use.
const Pki& pki();

}  // namespace pendrake::test
