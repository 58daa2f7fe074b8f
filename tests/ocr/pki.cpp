/*
 * Builds a throwaway set of certificates by running the openssl command-line tool inside a
 * temporary directory. TempDir creates a unique folder with mkdtemp and deletes it, with
 * everything in it, when destroyed. Pki owns one such folder and fills it in its constructor: the
 * CA first, then two leaves the CA signs, then a self-signed certificate. pki() builds the set
 * once per process, so every test reads the same files.
 */
#include "pki.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace pendrake::test {

namespace {

// Command output is discarded. Any non-zero exit status becomes an exception, so a failed openssl
// step stops construction instead of leaving half-made files.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

// Each key is a new P-256 EC key written unencrypted (-nodes), so servers can load it without a
// passphrase.
const std::string kKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// Needs ca.pem and ca.key already in dir. Writes name.key, name.csr, name.ext and name.pem;
// alt_names goes into subjectAltName as given.
void signed_leaf(const TempDir& dir, const std::string& name, const std::string& alt_names) {
  run("openssl req " + kKey + " -keyout " + dir.file(name + ".key") + " -out " +
      dir.file(name + ".csr") + " -subj /CN=" + name);
  {
    // Scoped so the stream is flushed and closed before openssl reads the extension file.
    std::ofstream ext(dir.file(name + ".ext"));
    ext << "subjectAltName=" << alt_names << "\nbasicConstraints=CA:FALSE\n"
        << "extendedKeyUsage=serverAuth\n";
  }
  run("openssl x509 -req -in " + dir.file(name + ".csr") + " -CA " + dir.file("ca.pem") +
      " -CAkey " + dir.file("ca.key") + " -CAcreateserial -days 2 -out " + dir.file(name + ".pem") +
      " -extfile " + dir.file(name + ".ext"));
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pendrake-ocr-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so the buffer must be writable, and afterwards it holds
  // the created path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  // Failures are ignored, since a destructor must not throw.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

// The CA must exist first, because signed_leaf signs with ca.key.
Pki::Pki() {
  run("openssl req -x509 " + kKey + " -keyout " + m_dir.file("ca.key") + " -out " +
      m_dir.file("ca.pem") +
      " -days 2 -subj /CN=Pendrake-Test-CA -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  signed_leaf(m_dir, "server", "IP:127.0.0.1,DNS:localhost");
  signed_leaf(m_dir, "wronghost", "DNS:elsewhere.invalid");
  run("openssl req -x509 " + kKey + " -keyout " + m_dir.file("rogue.key") + " -out " +
      m_dir.file("rogue.pem") + " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
}

// A function-local static: built on the first call, with thread-safe initialisation, and its
// folder is removed at process exit.
const Pki& pki() {
  static const Pki instance;
  return instance;
}

}  // namespace pendrake::test
