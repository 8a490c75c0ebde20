// Starts the JVS board simulator (jvs_sim) as a child process and talks to its control
// socket. Tests and the demo use it as the cabinet: the game opens the port setting
// that Setting() gives (put it in QUILLON_COM2).
//
// The simulator's control protocol, one command per line, one answer line each
// ("ok", "ok VALUE" or "err REASON"); nodes count from 1 along the chain, node 0 is the
// board controller; slots and players count from 1:
//   press NODE PLAYER SWITCH     set a switch; PLAYER 0 is the system byte. SWITCH is
//   release NODE PLAYER SWITCH   0..15 (0 = bit 7 of the player's first byte) or a name:
//                                start service up down left right push1..push8;
//                                on the system byte: test tilt1 tilt2 tilt3
//   switches NODE HEX            the node's whole switch answer (system byte first)
//   coin NODE SLOT COUNT         insert COUNT coins
//   coin-status NODE SLOT normal|jam|disconnected|busy
//   drop NODE / rejoin NODE      the node stops / resumes answering
//   lose-address NODE            the node forgets its address (sense line shows it)
//   bad-checksum NODE COUNT      the node's next COUNT replies carry a wrong checksum
//   status-byte NODE VALUE       the status byte of the node's replies (1 normal)
//   report-byte NODE VALUE       the report byte of every command (1 normal; else the
//                                command is not carried out and its data are left out)
//   config VALUE                 the board controller's configuration byte
// Card reader nodes (--node kind=reader): 0x26 answers the status, 0x61 24 bytes with
// the card data in bytes 8 to 23, 0x32 sets the light:
//   card NODE DATA               a card with these 16 characters lies on the reader
//                                (status 0x10)
//   card-remove NODE             no card (status 0)
//   card-fail NODE               the reader cannot read the card (status 0x20)
//   cut-card NODE BYTES          the 0x61 answer carries only BYTES bytes (-1: all 24)
// What a real line does, armed per node and used up by its next frames or replies:
//   lose-request NODE [COUNT [AFTER]]  the node never hears COUNT frames (1), after it
//                                has heard AFTER more (0)
//   lose-reply NODE [COUNT]      the node does the work, its next COUNT replies are lost
//   lose-decrement-request NODE [COUNT]  as lose-request, and lose-decrement-reply as
//   lose-decrement-reply NODE [COUNT]    lose-reply, for frames whose first command is a
//                                coin decrement (0x30) only
//   lose-rate NODE PERCENT       from now on each frame to the node, or its reply, is lost
//                                with this chance (half each; seeded by --seed); 0 ends it
//   late-reply NODE MS [COUNT]   the next COUNT replies leave MS ms late; the line holds
//                                back whatever would follow them
//   late-decrement-reply NODE MS [COUNT]  the same for replies to frames carrying a
//                                coin decrement only
//   merge-replies NODE           the next reply waits and leaves in one write with the
//                                node's reply after it
//   noise NODE COUNT             COUNT noise bytes (never 0xE0) just before the next reply
//   hold-reply NODE [COUNT [W]]  the next COUNT replies to frames (1) are held back until
//                                just after the host's next frame to the node that is not
//                                a retransmission request; the line does not wait behind
//                                them (a relay that reorders). W=1: only replies to frames
//                                carrying a decrement. W=2: only replies to frames without
//                                one, held until just after the next frame with the same
//                                bytes that follows a frame with a decrement
//   duplicate-reply NODE MS [COUNT]  the next COUNT replies go out once more MS ms later
//   long-retransmit NODE [COUNT] the next COUNT answers to retransmission requests carry
//                                one byte too many (some boards do this)
//   long-answer NODE [COUNT [AFTER]]  after AFTER more answers to frames (0), the next
//                                COUNT (1) carry one byte too many, and so do their repeats
//   growing-retransmit NODE [COUNT]  the next COUNT answers to retransmission requests
//                                (without COUNT: all of them; 0 ends it) each one byte
//                                longer than the one before, the first one byte too long
//                                (counted again from each answer to a frame)
//   lose-retransmit-reply NODE [COUNT]  the next COUNT answers to retransmission requests
//                                are lost on the way back
//   coin-on-decrement NODE SLOT COUNT  COUNT coins go in right after the node's next
//                                decrement of the slot (after its answer was made)
//   line-noise on|off            noise at the line's rate, whoever talks
// Queries and the rest:
//   query coins NODE SLOT        -> ok COUNT (without status bits)
//   query taken NODE SLOT        -> ok N (coins taken off the slot by decrements)
//   query inserted NODE SLOT     -> ok N (coins counted into the slot, by coin and
//                                   coin-on-decrement)
//   query board-value            -> ok VALUE (last 0x05 value, -1 none)
//   query cycles                 -> ok N (read frames answered so far: frames that open
//                                   with a switch read; the reads that pad a frame
//                                   further on are not counted)
//   query retransmits            -> ok N (retransmission requests heard so far)
//   query resets                 -> ok N (reset frames on the line so far, heard or not)
//   query rts | query sense      -> ok 0|1
//   query light NODE             -> ok V (the last 0x32 value of a reader; -1 none)
//   query addressed              -> ok N (nodes holding an address)
//   query address NODE           -> ok A (the address the node holds; 0 none)
//   take-frames                  -> ok N, then N lines: the frames received since the
//                                   last take-frames, in hex as on the wire; a frame
//                                   the line lost before its node ends in " (lost)"
//   quit
// A script file (--script) takes the same commands, '#' comments, and
//   sleep MS                     wait MS milliseconds
//   wait-cycles N                wait until the host's read frames were answered N more times
//
// Command line: jvs_sim --port PATH [--control SOCKET] [--script FILE] [--config BYTE]
//                       [--seed N] [--node SPEC]...
//   --seed: of the noise bytes (default 1), so a run repeats.
//   SPEC: kind=io,players=2,switches=13,coins=2,outputs=0,analog=0,id=TEXT,sticky-sense=0
//   (one --node per node, first = node 1; default one I/O node with the values shown;
//   kind=reader makes a card reader node, which has no switches or coins).
// Once ready it prints "ready pty:PATH" on stdout. SIGTERM or "quit" ends it.
// One simulator a port: PATH.lock names the process that serves it. A port another
// simulator serves, a live socket at PATH.lines or the control path, or a file there
// that is not a simulator's leftover is refused (exit 1, the reason on stderr) and left
// as it is; what a simulator that has ended left there is taken over.
//
// Not thread-safe: one test thread owns a JvsSimProcess.
#pragma once

#include <string>
#include <vector>

class JvsSimProcess {
 public:
  JvsSimProcess() = default;
  ~JvsSimProcess();  // stops the simulator
  JvsSimProcess(const JvsSimProcess&) = delete;
  JvsSimProcess& operator=(const JvsSimProcess&) = delete;

  // Starts the simulator binary with its port and control socket in dir (which must
  // exist) and the given extra arguments; waits (bounded) for its "ready" line.
  bool Start(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
             std::string* error = nullptr);
  // The serial setting for the game: "pty:<dir>/jvs".
  const std::string& Setting() const { return setting_; }
  // Sends one command; its answer line, or "" when the link failed.
  std::string Command(const std::string& line);
  // "query ..." answered "ok N": N; else -1.
  long Query(const std::string& what);
  // take-frames: the frames received since the last call, hex as on the wire.
  std::vector<std::string> TakeFrames();
  // SIGTERM and wait; true when it exited on its own within the bound.
  bool Stop();
  int Pid() const { return pid_; }

 private:
  bool ReadLine(std::string* line, int timeoutMs);

  int pid_ = -1;
  int control_ = -1;
  std::string setting_;
  std::string pending_;
};
