// The simulated JVS chain; see sim_chain.h.
#include "tools/jvs_sim/sim_chain.h"

#include <algorithm>
#include <cstdio>

namespace {

// A raw 0xE0 marks the start of a frame wherever it appears, so the same value inside a frame has
// to travel escaped behind 0xD0.
constexpr uint8_t kSync = 0xE0;
constexpr uint8_t kMark = 0xD0;
constexpr size_t kFrameLogLimit = 4096;

// Sends 0xE0 as D0 DF and 0xD0 as D0 CF; Feed adds the one back when it reads the byte after the
// mark. Checksums are taken over the values before escaping.
void PutEscaped(std::vector<uint8_t>& out, uint8_t byte) {
  if (byte == kSync || byte == kMark) {
    out.push_back(kMark);
    out.push_back(static_cast<uint8_t>(byte - 1));
  } else {
    out.push_back(byte);
  }
}

void AppendHex(std::string& text, uint8_t byte) {
  // Room for a space, two digits and the terminating zero.
  char hex[4];
  std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", byte);
  text += hex;
}

// Bytes of one command as the nodes know it; 0 when unknown or cut short.
int CommandLength(bool controller, const uint8_t* command, int left) {
  int length = 0;
  if (controller) {
    switch (command[0]) {
      // One byte is enough here, as in ControllerCommand, so a command cut after its code still
      // counts as known.
      case 0x01: return std::min(left, 2);
      case 0x05: length = 3; break;
      case 0x00:
      case 0x02:
      case 0x03:
      case 0x04:
      case 0x06:
      case 0x07:
      case 0x08: length = 1; break;
      default: return 0;
    }
  } else {
    switch (command[0]) {
      case 0x10:
      case 0x11:
      case 0x12:
      case 0x13:
      case 0x14: length = 1; break;
      case 0x20: length = 3; break;
      case 0x21: length = 2; break;
      case 0x30: length = 4; break;
      // With only the code byte left, the length becomes 2 and fails the test at the end, so
      // command[1] is not read past the data.
      case 0x32: length = left >= 2 ? 2 + command[1] : 2; break;
      case 0x26: length = 2; break;  // card reader nodes
      case 0x61: length = 1; break;
      default: return 0;
    }
  }
  return length <= left ? length : 0;
}

// Whether an I/O node's frame carries a coin decrement.
bool CarriesDecrement(const std::vector<uint8_t>& data) {
  const int size = static_cast<int>(data.size());
  for (int at = 0; at < size;) {
    if (data[static_cast<size_t>(at)] == 0x30) return true;
    const int used = CommandLength(false, data.data() + at, size - at);
    if (used == 0) return false;
    at += used;
  }
  return false;
}

}  // namespace

SimChain::SimChain(const std::vector<SimNodeSpec>& specs, uint32_t seed) : rng_(seed) {
  for (const SimNodeSpec& spec : specs) {
    SimNode node;
    node.spec = spec;
    nodes.push_back(node);
  }
}

// Reads 0 while some node on the line still lacks an address or has stickySense set. Dropped nodes
// have no say, and a chain without nodes reads 1.
int SimChain::Sense() const {
  for (const SimNode& node : nodes) {
    if (!node.dropped && (node.address == 0 || node.spec.stickySense)) return 0;
  }
  return 1;
}

void SimChain::LogFrame(const std::string& frame) {
  if (frames.size() >= kFrameLogLimit) frames.pop_front();  // a long demo keeps the newest
  frames.push_back(frame);
}

// Address 0 has to be tested first: nodes that have no address yet hold 0 as well and would
// otherwise match. If two nodes share an address, the first in the chain is returned.
SimNode* SimChain::NodeAt(uint8_t address) {
  if (address == 0) return &controller;
  for (SimNode& node : nodes) {
    if (node.address == address) return &node;
  }
  return nullptr;
}

// Draws from 255 values and moves those from 0xE0 up by one, so 0xDF stays, 0xE0 becomes 0xE1 and
// 0xFE becomes 0xFF. The noise thus holds no sync byte and cannot start a frame of its own.
std::vector<uint8_t> SimChain::Noise(int count) {
  std::uniform_int_distribution<int> byte(0, 0xFE);
  std::vector<uint8_t> noise;
  for (int i = 0; i < count; ++i) {
    const int value = byte(rng_);
    noise.push_back(static_cast<uint8_t>(value >= kSync ? value + 1 : value));
  }
  return noise;
}

// A rate of zero returns before drawing, so a fault that is switched off does not shift the random
// sequence.
bool SimChain::Chance(int perTenThousand) {
  return perTenThousand > 0 && std::uniform_int_distribution<int>(0, 9999)(rng_) < perTenThousand;
}

// Decides whether a request reaches the node, and uses up the fault counters as it does, so it
// must be called once per frame and node.
bool SimChain::Hears(SimNode& node, bool decrement) {
  SimLineFaults& faults = node.faults;
  if (decrement && faults.lostDecrementRequests > 0) {
    --faults.lostDecrementRequests;
    return false;
  }
  // Half of lossPercent applies here and half in Send: at 4, each way loses 200 in 10000, or 2%,
  // which makes about 4% per exchange.
  if (Chance(faults.lossPercent * 50)) return false;
  if (faults.lostRequests <= 0) return true;
  // heardFirst counts down only while lostRequests is pending: with 2 and 1, two frames are heard
  // and the third is lost.
  if (faults.heardFirst > 0) {
    --faults.heardFirst;
    return true;
  }
  --faults.lostRequests;
  return false;
}

// Parses byte by byte and keeps its state in members, so a frame may be spread over several calls.
// The replies gathered in out_ belong to this call alone. For E0 01 02 10 13 the length 2 covers
// the 10 and the checksum, and 01 + 02 + 10 gives 13.
std::vector<SimOutput> SimChain::Feed(const uint8_t* data, int length) {
  out_.clear();
  for (int i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    // A sync restarts the parser at any stage, dropping a half-read frame and a pending escape.
    if (byte == kSync) {
      if (!raw_.empty()) LogFrame(raw_ + " (cut)");
      raw_.clear();
      AppendHex(raw_, byte);
      stage_ = kAddress;
      escaped_ = false;
      continue;
    }
    if (stage_ == kIdle) continue;
    AppendHex(raw_, byte);
    if (byte == kMark && stage_ != kAddress) {
      escaped_ = true;
      continue;
    }
    // Wider than a byte on purpose: an escaped 0xFF becomes 0x100, which the checksum test below
    // turns down instead of letting it wrap to 0.
    int value = byte;
    if (escaped_) {
      escaped_ = false;
      value = byte + 1;
    }
    if (stage_ == kAddress) {
      address_ = byte;  // sent unescaped
      stage_ = kLength;
    } else if (stage_ == kLength) {
      remaining_ = value;
      sum_ = static_cast<uint8_t>(address_ + value);
      data_.clear();
      // A length of zero leaves no room even for a checksum, so the frame ends here without
      // reaching a node.
      stage_ = remaining_ > 0 ? kBody : kIdle;
    } else if (--remaining_ > 0) {
      data_.push_back(static_cast<uint8_t>(value));
      sum_ = static_cast<uint8_t>(sum_ + value);
    } else {
      stage_ = kIdle;
      // Replies held back for the host's next frame to their node leave just after it.
      SimNode* node = NodeAt(address_);
      // A retransmission request (0x2F) neither releases held replies nor counts as the next
      // frame.
      const bool frame = node != nullptr && (data_.empty() || data_[0] != 0x2F);
      if (frame) {
        // An empty held.frame means any next frame releases the reply. Otherwise a decrement must
        // have passed first and then the original request must come again. This runs before
        // OnFrame, so released replies go out ahead of the new answer, and a reply held back for
        // this frame is not released by it.
        std::erase_if(node->heldBack, [&](SimNode::HeldBack& held) {
          if (!held.frame.empty() && !(held.pastDecrement && held.frame == data_)) return false;
          out_.push_back({std::move(held.bytes), 0});
          return true;
        });
        // What holds them sits on the line: it sees the frame whether or not the node hears it.
        if (CarriesDecrement(data_)) {
          for (SimNode::HeldBack& held : node->heldBack) held.pastDecrement = true;
        }
      }
      const char* outcome = OnFrame(address_, data_, value <= 0xFF && sum_ == value);
      LogFrame(raw_ + outcome);
      raw_.clear();
    }
  }
  return out_;
}

// Replies go into out_; the returned text is only the suffix for the frame log. A broadcast with a
// bad checksum is ignored, while a single node answers one with status 3.
const char* SimChain::OnFrame(uint8_t address, const std::vector<uint8_t>& data, bool checksumOk) {
  if (address == 0xFF) return checksumOk ? OnBroadcast(data) : "";
  SimNode* node = NodeAt(address);
  if (node == nullptr || node->dropped) return "";
  // Comes before the checksum test, so a request lost on the line gets no damage report either.
  if (!Hears(*node, !data.empty() && data[0] == 0x30)) return " (lost)";
  if (!checksumOk) {
    Send(*node, {3});  // the node saw a damaged frame
    return "";
  }
  // A node that has sent nothing yet falls through to Answer, which treats 0x2F as an unknown
  // command and reports status 2.
  if (!data.empty() && data[0] == 0x2F && !node->lastPayload.empty()) {
    ++retransmits;
    // Tells Send to apply the retransmission faults and to skip those meant for first answers.
    retransmitting_ = true;
    Send(*node, node->lastPayload);  // retransmission of the last reply
    retransmitting_ = false;
    return "";
  }
  Answer(*node, data);
  return "";
}

const char* SimChain::OnBroadcast(const std::vector<uint8_t>& data) {
  if (data.size() >= 2 && data[0] == 0xF0 && data[1] == 0xD9) {
    ++resets;
    for (SimNode& node : nodes) {
      // A reset takes away the address alone; coins, counters and the last payload survive it, and
      // no node answers.
      if (Hears(node)) node.address = 0;
    }
    return "";
  }
  if (data.size() >= 2 && data[0] == 0xF1) {
    // The next node without an address takes it and answers.
    for (SimNode& node : nodes) {
      if (node.address == 0 && !node.dropped) {
        // Stops here instead of trying the next node, so addresses are handed out strictly in
        // chain order.
        if (!Hears(node)) return " (lost)";
        // Set before the reply is sent: if that reply is lost, the node still keeps the address,
        // and a repeated request goes to the next node without one.
        node.address = data[1];
        Send(node, {node.status, 1});
        return "";
      }
    }
    return "";
  }
  if (!data.empty() && data[0] == 0x2F) {
    // Every node that has answered before repeats itself: on a real line the replies
    // collide; here they go out one after another, the kindest a line could be.
    ++retransmits;
    for (SimNode& node : nodes) {
      if (node.address != 0 && !node.dropped && !node.lastPayload.empty() && Hears(node)) {
        Send(node, node.lastPayload);
      }
    }
  }
  return "";
}

// Builds one payload: the status byte, then for each command its report byte and data. Coins
// queued for the node are added after the reply is sent, so the next read is the first to show
// them.
void SimChain::Answer(SimNode& node, const std::vector<uint8_t>& data) {
  answeringDecrement_ = false;  // NodeCommand sets it
  // Points at the caller's data and is valid only during this call. NodeCommand uses it to find
  // the start of the frame, Send to remember the request behind a held reply.
  answering_ = &data;
  std::vector<uint8_t> payload{node.status};
  const bool isController = &node == &controller;
  int at = 0;
  const int size = static_cast<int>(data.size());
  while (at < size) {
    int used = 0;
    bool known;
    if (node.report != 1) {
      // A command not carried out: its report byte alone, no data.
      used = CommandLength(isController, data.data() + at, size - at);
      known = used > 0;
      if (known) payload.push_back(node.report);
    } else {
      known = isController ? ControllerCommand(data.data() + at, size - at, payload, used)
                           : NodeCommand(node, data.data() + at, size - at, payload, used);
    }
    if (!known) {
      // Status 2 is set only if no command was answered before. After {21 01 99} the coin data
      // stays in the reply with the normal status, and the rest of the frame is skipped.
      if (payload.size() == 1) payload[0] = 2;  // unknown command
      break;
    }
    at += used;
  }
  SimLineFaults& faults = node.faults;
  // The first longAnswersAfter answers stay normal. The extra byte is added before Send stores the
  // payload, so a retransmission repeats it too.
  if (faults.longAnswers > 0 && faults.longAnswersAfter > 0) {
    --faults.longAnswersAfter;
  } else if (faults.longAnswers > 0) {
    --faults.longAnswers;
    payload.push_back(0x01);
  }
  Send(node, payload);
  faults.grownBytes = 0;  // the next repeat grows this answer, from one byte
  answeringDecrement_ = false;
  answering_ = nullptr;
  for (int slot = 0; slot < 16; ++slot) {
    if (node.coinsToAdd[slot] == 0) continue;
    // The counter stops at 0x3FFF, since the bits above are merged with coinStatus when read. With
    // 0x3FFE coins and 5 to add, room is 1; the other 4 are dropped and not counted in inserted.
    const int room = std::min(0x3FFF - node.coins[slot], node.coinsToAdd[slot]);
    node.coins[slot] = static_cast<uint16_t>(node.coins[slot] + room);
    node.inserted[slot] += static_cast<uint32_t>(room);
    node.coinsToAdd[slot] = 0;
  }
}

// Appends the report and data to out and sets used to the bytes consumed. On false, for an unknown
// or cut command, nothing has been appended, and Answer relies on that to tell whether the payload
// holds only the status.
bool SimChain::ControllerCommand(const uint8_t* command, int left, std::vector<uint8_t>& out, int& used) {
  switch (command[0]) {
    case 0x01:
      used = std::min(left, 2);
      out.insert(out.end(), {1, config, 0x00});
      return true;
    case 0x05:
      if (left < 3) return false;
      used = 3;
      // High byte first, and without effect until 0x04 copies it to boardValue: {05 12 34} stages
      // 0x1234.
      stagedBoardValue = command[1] << 8 | command[2];
      out.push_back(1);
      return true;
    case 0x04:
      used = 1;
      boardValue = stagedBoardValue;
      out.push_back(1);
      return true;
    case 0x00:
    case 0x03:
    case 0x07:
      used = 1;
      out.push_back(1);
      return true;
    case 0x02:
    case 0x06:
    case 0x08:
      used = 1;
      out.insert(out.end(), {1, 0});
      return true;
    default: return false;
  }
}

bool SimChain::ReaderCommand(SimNode& node, const uint8_t* command, int left, std::vector<uint8_t>& out, int& used) {
  SimReader& reader = node.reader;
  switch (command[0]) {
    case 0x14:  // no switch, coin or output features
      used = 1;
      out.insert(out.end(), {1, 0});
      return true;
    case 0x26:  // {26 01}: the reader's status
      if (left < 2) return false;
      used = 2;
      out.insert(out.end(), {1, reader.status});
      return true;
    case 0x61: {  // its card answer, 24 bytes, or as many as the test cut it to
      used = 1;
      // A negative cutBytes gives the whole card answer, 0 the report byte alone; larger values
      // stop at 24.
      const int bytes = reader.cutBytes >= 0 ? std::min(reader.cutBytes, 24) : 24;
      out.push_back(1);
      out.insert(out.end(), reader.card, reader.card + bytes);
      return true;
    }
    case 0x32:  // {32 n v...}: the light
      if (left < 2 || left < 2 + command[1]) return false;
      used = 2 + command[1];
      // With n = 0 there is no value to read, so the light stays as it was.
      if (command[1] > 0) reader.light = command[2];
      out.push_back(1);
      return true;
    default: return false;
  }
}

// Same contract as ControllerCommand. Reader nodes share the answers to 0x10 through 0x13 and
// leave everything else to ReaderCommand.
bool SimChain::NodeCommand(SimNode& node, const uint8_t* command, int left, std::vector<uint8_t>& out, int& used) {
  const SimNodeSpec& spec = node.spec;
  if (spec.reader && command[0] != 0x10 && command[0] != 0x11 && command[0] != 0x12 && command[0] != 0x13) {
    return ReaderCommand(node, command, left, out, used);
  }
  switch (command[0]) {
    case 0x10:
      used = 1;
      out.push_back(1);
      out.insert(out.end(), spec.ident.begin(), spec.ident.end());
      out.push_back(0);
      return true;
    case 0x11:
      used = 1;
      out.insert(out.end(), {1, 0x13});
      return true;
    case 0x12:
      used = 1;
      out.insert(out.end(), {1, 0x30});
      return true;
    case 0x13:
      used = 1;
      out.insert(out.end(), {1, 0x10});
      return true;
    case 0x14:
      used = 1;
      out.push_back(1);
      // Each feature takes four bytes, and a zero closes the list. Two players with 12 switches
      // and two coin slots give 01 02 0C 00, 02 02 00 00, 00.
      out.insert(out.end(), {1, static_cast<uint8_t>(spec.players), static_cast<uint8_t>(spec.switches), 0});
      if (spec.coins > 0) out.insert(out.end(), {2, static_cast<uint8_t>(spec.coins), 0, 0});
      if (spec.analog > 0) out.insert(out.end(), {3, static_cast<uint8_t>(spec.analog), 10, 0});
      if (spec.outputs > 0) out.insert(out.end(), {0x12, static_cast<uint8_t>(spec.outputs), 0, 0});
      out.push_back(0);
      return true;
    case 0x20: {
      if (left < 3) return false;
      used = 3;
      // {20 02 02} returns the leading switch byte plus 2 * 2 = 4 more. The cap bounds the copy
      // whatever counts the host sends.
      const int bytes = std::min(command[1] * command[2], 64);
      // The host's read frame opens with its switch read; the same read further on in a
      // frame only pads it to a length of its own, and is not a read the game uses.
      if (answering_ != nullptr && command == answering_->data()) ++cycles;
      out.push_back(1);
      out.insert(out.end(), node.switches, node.switches + 1 + bytes);
      return true;
    }
    case 0x21: {
      if (left < 2) return false;
      used = 2;
      out.push_back(1);
      for (int j = 0; j < command[1]; ++j) {
        // Sent high byte first, with the status bits laid over the count. Slots past the sixteenth
        // read as zero, so the reply has the length the host asked for.
        const uint16_t word = j < 16 ? static_cast<uint16_t>(node.coinStatus[j] | node.coins[j]) : 0;
        out.insert(out.end(), {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
      }
      return true;
    }
    case 0x30: {
      if (left < 4) return false;
      used = 4;
      // Slots count from 1 on the wire. A slot outside 1 to 16 changes nothing but is still
      // reported as done.
      const int slot = command[1] - 1;
      if (slot >= 0 && slot < 16) {
        // Takes no more than is there: {30 01 00 05} with 3 coins removes 3 and adds 3 to taken,
        // so the counter cannot wrap below zero.
        const int amount = std::min<int>(command[2] << 8 | command[3], node.coins[slot]);
        node.coins[slot] = static_cast<uint16_t>(node.coins[slot] - amount);
        node.taken[slot] += static_cast<uint32_t>(amount);
        answeringDecrement_ = true;
        SimLineFaults& faults = node.faults;
        if (faults.coinsAfterDecrement > 0 && faults.coinsAfterDecrementSlot == slot + 1) {
          // Queued rather than added directly, so the coins arrive after this decrement has been
          // answered.
          node.coinsToAdd[slot] += faults.coinsAfterDecrement;
          faults.coinsAfterDecrement = 0;
        }
      }
      out.push_back(1);
      return true;
    }
    case 0x32:
      if (left < 2 || left < 2 + command[1]) return false;
      used = 2 + command[1];
      out.push_back(1);
      return true;
    default: return false;
  }
}

// Stores the answer, frames it, then runs it through the line faults in a fixed order: loss,
// noise, merging, duplication, holding back, delay. The order decides which counters a reply uses
// up.
void SimChain::Send(SimNode& node, const std::vector<uint8_t>& answer) {
  // Stored before any fault, so a lost or damaged reply can be repeated intact. On a repeat,
  // answer is this very vector, and assigning it to itself changes nothing.
  node.lastPayload = answer;
  SimLineFaults& faults = node.faults;
  std::vector<uint8_t> payload = answer;
  if (retransmitting_ && faults.longRetransmits > 0) {
    --faults.longRetransmits;
    payload.push_back(0x01);  // one byte too many: the node still keeps its answer
  } else if (retransmitting_ && faults.growingRetransmits != 0) {
    // A negative value is not counted down, so every later repeat grows. For a 240-byte answer the
    // growth reaches 10, a length byte of 251, and then returns to 1.
    if (faults.growingRetransmits > 0) --faults.growingRetransmits;
    // One byte more each time; the length byte caps it, and it starts over at one.
    faults.grownBytes = faults.grownBytes + payload.size() >= 250 ? 1 : faults.grownBytes + 1;
    payload.insert(payload.end(), static_cast<size_t>(faults.grownBytes), 0x01);
  }
  std::vector<uint8_t> frame{kSync, 0x00};
  // Counts the checksum as well: the payload 01 01 has length 3 and goes out as E0 00 03 01 01 05.
  const uint8_t length = static_cast<uint8_t>(payload.size() + 1);
  uint8_t sum = length;  // address 0
  PutEscaped(frame, length);
  for (uint8_t byte : payload) {
    sum = static_cast<uint8_t>(sum + byte);
    PutEscaped(frame, byte);
  }
  if (node.badChecksums > 0) {
    --node.badChecksums;
    sum = static_cast<uint8_t>(sum ^ 0x55);
  }
  PutEscaped(frame, sum);

  if (faults.lostReplies > 0) {  // lost on the way: the node believes it answered
    --faults.lostReplies;
    return;
  }
  // The coins are already taken by now, so a host that sends the decrement again instead of asking
  // for a retransmission takes coins twice.
  if (answeringDecrement_ && !retransmitting_ && faults.lostDecrementReplies > 0) {
    --faults.lostDecrementReplies;
    return;
  }
  if (retransmitting_ && faults.lostRetransmitReplies > 0) {
    --faults.lostRetransmitReplies;
    return;
  }
  if (Chance(faults.lossPercent * 50)) return;
  // Picked up after the loss checks, so a frame waiting to be merged is not lost along with this
  // one; it waits for the next reply that gets through.
  std::vector<uint8_t> bytes = std::move(node.held);
  node.held.clear();
  if (faults.noiseBytes > 0) {
    const std::vector<uint8_t> noise = Noise(faults.noiseBytes);
    bytes.insert(bytes.end(), noise.begin(), noise.end());
    faults.noiseBytes = 0;
  }
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  // Nothing goes out now; the bytes lead the next surviving reply in a single burst.
  if (faults.mergeNext) {
    faults.mergeNext = false;
    node.held = std::move(bytes);
    return;
  }
  if (faults.duplicates > 0) {
    --faults.duplicates;
    // Copies the bytes, since the original is moved further down. The duplicate goes out even if
    // the original is then held back.
    out_.push_back({bytes, faults.duplicateMs, true});
  }
  // kHeldDecrements holds only answers to decrements; the kinds other than it and kHeldAny hold
  // only the other answers.
  const bool holds = faults.held == SimLineFaults::kHeldAny ||
                     (faults.held == SimLineFaults::kHeldDecrements) == answeringDecrement_;
  if (!retransmitting_ && faults.heldReplies > 0 && holds) {
    --faults.heldReplies;
    std::vector<uint8_t> answered;
    // The request is kept for this kind alone. In the other cases the frame stays empty, and Feed
    // releases the reply at the next frame to the node.
    if (faults.held == SimLineFaults::kHeldPastDecrement && answering_ != nullptr) answered = *answering_;
    node.heldBack.push_back({std::move(bytes), std::move(answered)});
    return;
  }
  int delayMs = 0;
  if (faults.lateReplies > 0) {
    --faults.lateReplies;
    // A general delay takes precedence, so a decrement answer that uses it leaves
    // lateDecrementReplies for a later one.
    delayMs = faults.lateMs;
  } else if (answeringDecrement_ && !retransmitting_ && faults.lateDecrementReplies > 0) {
    --faults.lateDecrementReplies;
    delayMs = faults.lateDecrementMs;
  }
  out_.push_back({std::move(bytes), delayMs});
}
