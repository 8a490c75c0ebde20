// Fuzz target: the JVS reply parser, the reply walk and the reply hooks of both boards:
// the JVS board's (board controller and I/O nodes), and the driver board's (board
// controller, and card reader nodes answered through the hardware reader).
// Input: byte 0 picks the node (b % 3: 0, 1 or 31), whether replies count as certain
// or as coming after a retransmission request ((b / 3) % 2), which board ((b / 6) % 2)
// and, for the driver board, how many nodes the chain has ((b / 12) % 2: one or two,
// so that node 1 is player 0's or player 1's reader); bytes 1 to 4 the sizes the
// queued commands claim (players, bytes per player, coin slots, output bytes) without
// any clamping, and the rest is what the wire delivers.
#include <cstddef>
#include <cstdint>

#include "cabinet/jvs_frame.h"
#include "cabinet/kto_io_fastio.h"
#include "cabinet/kto_io_jvs.h"
#include "cabinet/rfid_reader.h"

namespace {

int g_nodes = 1;
int Nodes() { return g_nodes; }

// The driver board hands a reader node's answer to its reader after the report byte.
RFIDReaderHW& Reader() {
  static RFIDReaderHW reader(Nodes);
  return reader;
}

// As the driver board's hooks, with this file's reader for the reader nodes.
int DriverBoardAnswer(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining,
                      bool take) {
  if (node == 0) {
    return (take ? kFastIoJvsHooks.take : kFastIoJvsHooks.size)(node, command, commandLength, reply, remaining);
  }
  if (remaining < 1) return -1;
  if (reply[0] != 1) return 1;
  return take ? Reader().TakeJvsReply(node, command, commandLength, reply + 1, remaining - 1)
              : Reader().SizeJvsReply(node, command, commandLength, reply + 1, remaining - 1);
}

int DriverBoardSize(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  return DriverBoardAnswer(node, command, commandLength, reply, remaining, false);
}

int DriverBoardTake(int node, const uint8_t* command, int commandLength, const uint8_t* reply, int remaining) {
  return DriverBoardAnswer(node, command, commandLength, reply, remaining, true);
}

// A reader node's frame is never held back; node 0's as the board holds it.
bool DriverBoardMayGo(int node, const uint8_t* command, int commandLength) {
  return node != 0 || kFastIoJvsHooks.mayGo(node, command, commandLength);
}

void QueueBoardController(JvsCommandQueue& queue, const uint8_t* data) {
  const uint8_t query[] = {0x01, 0x02};
  const uint8_t value[] = {0x05, data[1], data[2]};
  const uint8_t other[] = {static_cast<uint8_t>(data[3] % 12)};
  queue.Append(query, 2);
  queue.Append(value, 3);
  queue.Append(other, 1);
}

void QueueIoNode(JvsCommandQueue& queue, const uint8_t* data) {
  const uint8_t switches[] = {0x20, data[1], data[2]};
  const uint8_t outputs[] = {0x32, static_cast<uint8_t>(data[4] % 8), 0, 0, 0, 0, 0, 0};
  const uint8_t subtract[] = {0x30, data[3], 0x00, 0x01};
  const uint8_t coins[] = {0x21, data[3]};
  const uint8_t unknown[] = {data[4]};
  queue.Append(switches, 3);
  queue.Append(outputs, 2 + outputs[1] % 7);
  queue.Append(subtract, 4);
  queue.Append(coins, 2);
  queue.Append(unknown, 1);
}

void QueueReaderNode(JvsCommandQueue& queue, const uint8_t* data) {
  const uint8_t status[] = {0x26, 0x01};
  const uint8_t card[] = {0x61};
  const uint8_t light[] = {0x32, static_cast<uint8_t>(data[1] % 3), data[2]};
  const uint8_t other[] = {static_cast<uint8_t>(data[4] % 2 ? 0x62 : data[4])};
  queue.Append(status, 2);
  queue.Append(card, 1);
  queue.Append(light, 2 + light[1] % 2);
  queue.Append(other, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  static const int kNodes[] = {0, 1, 31};
  // A board made once, so that the driver board's hook has a board to serve.
  static KtoIoPtr driverBoard = CreateFastIo("unused", kFastIoNoChain);
  const int node = kNodes[data[0] % 3];
  const bool retried = (data[0] / 3) % 2 != 0;
  const bool driver = (data[0] / 6) % 2 != 0;
  g_nodes = 1 + (data[0] / 12) % 2;
  const JvsReplyHooks driverHooks = {
      .size = DriverBoardSize,
      .take = DriverBoardTake,
      .lost = kFastIoJvsHooks.lost,
      .mayGo = DriverBoardMayGo,
      .late = kFastIoJvsHooks.late,  // no late answer is walked here
  };
  const JvsReplyHooks& hooks = driver ? driverHooks : kJvsIoHooks;

  JvsCommandQueue queue{};
  queue.Clear();
  if (node == 0) {
    QueueBoardController(queue, data);
  } else if (driver) {
    QueueReaderNode(queue, data);
  } else {
    QueueIoNode(queue, data);
  }

  JvsReplyParser parser;
  parser.Reset();
  for (size_t i = 5; i < size; ++i) {
    if (parser.Feed(data[i]) != JvsReplyParser::kFrame) continue;
    // As the bus does: the status byte first, then the reports; a money frame is first
    // asked whether it may go, and only a reply that fits is taken, else its commands
    // are lost.
    if (parser.Length() < 1) continue;
    const uint8_t* reports = parser.Data() + 1;
    const int length = parser.Length() - 1;
    if (!retried) {
      JvsWalkReply(node, queue, reports, length, hooks);
    } else if (!JvsMoneyMayGo(node, queue, hooks)) {
      continue;
    } else if (JvsReplyFits(node, queue, reports, length, hooks)) {
      JvsWalkReply(node, queue, reports, length, hooks);
    } else {
      JvsWalkLost(node, queue, hooks);
    }
  }
  // What the reader stored is evaluated as a poll would.
  CardReaderState state{};
  state.pending = kCardOpDetectRead;
  state.pollCounter = 4;
  Reader().Poll(0, state);
  return 0;
}
