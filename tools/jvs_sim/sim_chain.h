// The simulated JVS chain: the board controller at address 0 and the I/O nodes, as a
// pure byte machine. Feed it what the host wrote; it answers with the bytes to write
// back and keeps the sense line. Written apart from the game's own codec on purpose,
// so that a fault in one shows against the other. Single-threaded (the simulator's
// event loop).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct SimNodeSpec {
  int players = 2;
  int switches = 13;  // per player
  int coins = 2;
  int outputs = 0;
  int analog = 0;
  std::string ident = "Quillon JVS simulator;I/O node;Ver1.00";
  bool stickySense = false;  // keeps the sense line low even once addressed
};

struct SimNode {
  SimNodeSpec spec;
  int address = 0;  // 0: none yet
  uint8_t switches[1 + 64] = {};  // system byte, then player bytes (room for any ask)
  uint16_t coins[16] = {};
  uint16_t coinStatus[16] = {};   // 0, 0x4000 jam, 0x8000 disconnected, 0xC000 busy
  bool dropped = false;
  int badChecksums = 0;
  uint8_t status = 1;
  std::vector<uint8_t> lastPayload;  // status onwards, for a retransmission
};

class SimChain {
 public:
  explicit SimChain(const std::vector<SimNodeSpec>& specs);

  // Bytes from the host. Answers what to write back (possibly nothing).
  std::vector<uint8_t> Feed(const uint8_t* data, int length);
  // 1 when no node waits for an address, else 0.
  int Sense() const;

  std::vector<SimNode> nodes;  // nodes[k] is node k+1
  SimNode controller;          // the board controller, address 0
  uint8_t config = 0x01;
  int boardValue = -1;         // the last value sent with 0x05 and committed with 0x04
  int stagedBoardValue = -1;   // the last value sent with 0x05
  long cycles = 0;             // switch reads answered
  std::deque<std::string> frames;  // the latest received frames, hex as on the wire

 private:
  void OnFrame(uint8_t address, const std::vector<uint8_t>& data, bool checksumOk);
  void OnBroadcast(const std::vector<uint8_t>& data);
  void Answer(SimNode& node, const std::vector<uint8_t>& data);
  bool NodeCommand(SimNode& node, const uint8_t* command, int left, std::vector<uint8_t>& out, int& used);
  bool ControllerCommand(const uint8_t* command, int left, std::vector<uint8_t>& out, int& used);
  void Send(SimNode& node, const std::vector<uint8_t>& payload);
  void LogFrame(const std::string& frame);
  SimNode* NodeAt(uint8_t address);

  // receive state
  enum { kIdle, kAddress, kLength, kBody } stage_ = kIdle;
  bool escaped_ = false;
  uint8_t address_ = 0;
  int remaining_ = 0;
  uint8_t sum_ = 0;
  std::vector<uint8_t> data_;
  std::string raw_;
  std::vector<uint8_t> out_;
};
