// The serial layer: the COM ports that the JVS host drives, on Linux.
//
// The game names a port "COM2". The name maps to a device through the layer's
// setting: the environment variable QUILLON_<NAME> (QUILLON_COM2), default
// /dev/ttyS<n-1>. The setting's value picks the backend:
//   /dev/ttyS1        a real serial port: termios raw 115200 8N1, modem lines by ioctl;
//   pty:/path/jvs     a pseudo-terminal (the board simulator's): /path/jvs is the tty,
//                     RTS and the sense line travel over the socket /path/jvs.lines,
//                     because a pseudo-terminal has no modem lines;
//   loop:NAME         an in-process loopback made by CreateLoopback (unit tests).
//
// A SerialPort is used by one thread at a time (the JVS bus thread); the loopback's far
// end (LoopbackPeer) may be used from another thread. Every call has a bounded wait.
//
// RTS: a Linux tty raises RTS (and DTR) when it is opened, and every backend does the
// same, so a caller that wants it low says so. Changing RTS first waits until what was
// written has left the port: RTS may switch the line's direction, and a frame's last
// bytes must not be cut off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat::serial {

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Bytes written (all of them, or a short count on a failure), -1 on an error.
  [[nodiscard]] virtual int Write(const uint8_t* data, int length) = 0;
  // Bytes that a Read would return at once, -1 on an error.
  virtual int BytesWaiting() = 0;
  // Waits up to timeoutMs for at least one byte, then reads up to capacity bytes.
  // Bytes read, 0 on a time-out, -1 on an error.
  virtual int Read(uint8_t* buffer, int capacity, int timeoutMs) = 0;
  // Drops every byte received and not yet read.
  virtual void DiscardInput() = 0;
  // Drives the RTS output, once the bytes written have left. False when the line
  // cannot be set.
  virtual bool SetRts(bool on) = 0;
  // The CTS input (the JVS sense line): 1 asserted, 0 not, -1 unreadable.
  virtual int ReadCts() = 0;
};

// The device setting for a port name such as "COM2": the value of QUILLON_COM2, or
// /dev/ttyS1. Empty for a name that is not COMn.
std::string PortSetting(const std::string& portName);

// Opens a port by its name ("COM2"), exclusively, raw 115200 8N1 without flow control.
// A name that is not COMn is taken as a setting value itself ("pty:/path").
// Null on failure, with the reason in *error when error is not null.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& portName, std::string* error = nullptr);

// Opens a port by its setting value (one of the three forms above).
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& setting, std::string* error = nullptr);

// ---------------------------------------------------------------------------------
// In-process loopback (unit tests)
// ---------------------------------------------------------------------------------

// The device end of a loopback: what the host writes arrives here, what is written
// here the host reads. Thread-safe; owned by the test.
class LoopbackPeer {
 public:
  virtual ~LoopbackPeer() = default;
  // Queues bytes for the host to read.
  virtual void Write(const uint8_t* data, int length) = 0;
  // Takes what the host wrote, waiting up to timeoutMs for at least one byte.
  virtual std::string Read(int timeoutMs) = 0;
  // The host's RTS output (raised when the host opens its end, as a tty does) and the
  // device's CTS (sense) input to the host.
  virtual bool Rts() const = 0;
  virtual void SetCts(int value) = 0;  // 1, 0, or -1 for unreadable
  // Called on the host's thread with each write, before Write returns, so that a test
  // can answer a frame at once. May call Write. Null clears it.
  virtual void SetOnHostWrite(void (*hook)(void* context, const uint8_t* data, int length), void* context) = 0;
};

// Registers a loopback under a name; OpenSerialDevice("loop:NAME") then opens its host
// end (once at a time). The peer stays valid while the returned pointer lives.
std::shared_ptr<LoopbackPeer> CreateLoopback(const std::string& name);

}  // namespace plat::serial
