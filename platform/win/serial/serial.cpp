// The serial layer's port names and the choice of backend; see serial.h.
#include "platform/win/serial/serial.h"

#include <cctype>
#include <cstdlib>

#include "platform/win/serial/serial_local.h"

namespace plat::serial {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "COM2" (any letter case) -> 2; 0 for anything else.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  if (std::toupper(static_cast<unsigned char>(name[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(name[2])) != 'M') {
    return 0;
  }
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::string PortSetting(const std::string& portName) {
  const int n = ComNumber(portName);
  if (n <= 0) return {};
  const std::string variable = "QUILLON_COM" + std::to_string(n);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
    return value;
  }
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& portName, std::string* error) {
  // A COMn name goes through its setting; anything else is taken as a setting itself.
  const std::string setting = ComNumber(portName) > 0 ? PortSetting(portName) : portName;
  return OpenSerialDevice(setting, error);
}

std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& setting, std::string* error) {
  std::string ignored;
  std::string* why = error != nullptr ? error : &ignored;
  // The prefix picks the backend, so the game never guesses from the device itself.
  if (StartsWith(setting, "loop:")) return OpenLoopbackPort(setting.substr(5), why);
  if (StartsWith(setting, "pty:")) return OpenPtyPort(setting.substr(4), why);
  if (setting.empty()) {
    *why = "no serial device configured";
    return nullptr;
  }
  return OpenTtyPort(setting, why);
}

}  // namespace plat::serial
