// Fuzz target: the JVS reply parser, the reply walk and the JVS board's reply hook.
// Input: byte 0 picks the node (0, 1 or 31) and whether replies count as certain or as
// coming after a retransmission request, bytes 1 to 4 the sizes the queued
// commands claim (players, bytes per player, coin slots, output bytes) without any
// clamping, and the rest is what the wire delivers.
#include <cstddef>
#include <cstdint>

#include "cabinet/jvs_frame.h"
#include "cabinet/kto_io_jvs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  static const int kNodes[] = {0, 1, 31};
  const int node = kNodes[data[0] % 3];
  const bool retried = (data[0] / 3) % 2 != 0;

  JvsCommandQueue queue{};
  queue.Clear();
  if (node == 0) {
    const uint8_t query[] = {0x01, 0x02};
    const uint8_t value[] = {0x05, data[1], data[2]};
    const uint8_t other[] = {static_cast<uint8_t>(data[3] % 12)};
    queue.Append(query, 2);
    queue.Append(value, 3);
    queue.Append(other, 1);
  } else {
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

  JvsReplyParser parser;
  parser.Reset();
  for (size_t i = 5; i < size; ++i) {
    if (parser.Feed(data[i]) != JvsReplyParser::kFrame) continue;
    // As the bus does: the status byte first, then the reports; after a retransmission
    // request only a reply that fits, else the commands are lost.
    if (parser.Length() < 1) continue;
    const uint8_t* reports = parser.Data() + 1;
    const int length = parser.Length() - 1;
    if (!retried) {
      JvsWalkReply(node, queue, reports, length, JvsIoReplyHook, kJvsReplyCertain);
    } else if (JvsReplyFits(node, queue, reports, length, JvsIoReplyHook)) {
      JvsWalkReply(node, queue, reports, length, JvsIoReplyHook, kJvsReplyUnsure);
    } else {
      JvsWalkLost(node, queue, JvsIoReplyHook);
    }
  }
  return 0;
}
