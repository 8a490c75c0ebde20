// Backends of the serial layer; only platform/win/serial includes this.
#pragma once

#include <memory>
#include <string>

#include "platform/win/serial/serial.h"

namespace plat::serial {

// A real serial port: raw 115200 8N1, modem lines by ioctl.
std::unique_ptr<SerialPort> OpenTtyPort(const std::string& path, std::string* error);
// A pseudo-terminal whose modem lines travel over "<path>.lines".
std::unique_ptr<SerialPort> OpenPtyPort(const std::string& path, std::string* error);
// The host end of a registered loopback.
std::unique_ptr<SerialPort> OpenLoopbackPort(const std::string& name, std::string* error);

}  // namespace plat::serial
