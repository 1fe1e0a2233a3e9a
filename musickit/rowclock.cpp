// The row clock: the ring of stamps (each change of position or row with
// its first sample) and the hand-over clock (where the output stands, as a
// sequence lock), written by one thread and read by any without a lock.
//
// Every word is an atomic and the writer's stores are releases: a reader
// that sees one word of a newer write also sees the counter that the
// writer moved first, so it can tell that it read in the middle of a
// write and read again.

#include "musickit/internal.h"

namespace Kit {

uint64_t Pack(const SongState& state) {
  return uint64_t{state.position} | uint64_t{state.row} << 16 | uint64_t{state.pattern} << 32 |
         uint64_t{state.speed} << 48 | uint64_t{state.tempo} << 56;
}

SongState Unpack(uint64_t word) {
  return {static_cast<uint16_t>(word), static_cast<uint16_t>(word >> 16),
          static_cast<uint16_t>(word >> 32), static_cast<uint8_t>(word >> 48),
          static_cast<uint8_t>(word >> 56)};
}

// --- the stamp ring --------------------------------------------------------

namespace {

// The oldest stamp held when count were pushed. The slot of the one before
// it is the one the writer fills next, maybe in this moment: a reader that
// took it could never tell a quiet ring from one being written.
uint64_t OldestHeld(uint64_t count) {
  return count >= StampRingSize ? count - (StampRingSize - 1) : 0;
}

}  // namespace

void ClearStamps(StampRing& ring) { ring.count.store(0); }

void PushStamp(StampRing& ring, uint64_t sample, uint64_t state) {
  const uint64_t index = ring.count.load(std::memory_order_relaxed);
  StampSlot& slot = ring.slots[index % StampRingSize];
  slot.sample.store(sample, std::memory_order_release);
  slot.state.store(state, std::memory_order_release);
  ring.count.store(index + 1, std::memory_order_release);
}

bool StateAt(const StampRing& ring, int64_t sample, uint64_t* state, uint64_t* stampSample) {
  for (;;) {
    const uint64_t count = ring.count.load(std::memory_order_acquire);
    const uint64_t oldest = OldestHeld(count);
    bool found = false;
    uint64_t foundIndex = 0;
    uint64_t foundState = 0;
    uint64_t foundSample = 0;
    for (uint64_t index = count; index > oldest; --index) {
      const StampSlot& slot = ring.slots[(index - 1) % StampRingSize];
      const uint64_t slotSample = slot.sample.load(std::memory_order_acquire);
      if (sample >= 0 && slotSample <= static_cast<uint64_t>(sample)) {
        found = true;
        foundIndex = index - 1;
        foundState = slot.state.load(std::memory_order_acquire);
        foundSample = slotSample;
        break;
      }
    }
    const uint64_t after = ring.count.load(std::memory_order_relaxed);
    // The slot (or a newer one passed over) may have been rewritten while
    // it was read: look again.
    if (found && after >= foundIndex + StampRingSize) continue;
    if (found) *state = foundState;
    if (found && stampSample != nullptr) *stampSample = foundSample;
    return found;
  }
}

bool FirstStampAfter(const StampRing& ring, int64_t sample, uint64_t* stampSample) {
  for (;;) {
    const uint64_t count = ring.count.load(std::memory_order_acquire);
    bool found = false;
    uint64_t foundSample = 0;
    uint64_t lowest = count;
    for (uint64_t index = count; index > OldestHeld(count); --index) {
      lowest = index - 1;
      const uint64_t next =
          ring.slots[(index - 1) % StampRingSize].sample.load(std::memory_order_acquire);
      if (static_cast<int64_t>(next) <= sample) break;
      foundSample = next;
      found = true;
    }
    // A slot read may have been rewritten meanwhile: look again.
    if (ring.count.load(std::memory_order_relaxed) >= lowest + StampRingSize) continue;
    if (found) *stampSample = foundSample;
    return found;
  }
}

std::vector<Playback::RowStamp> HeldStamps(const StampRing& ring) {
  std::vector<Playback::RowStamp> stamps;
  const uint64_t count = ring.count.load(std::memory_order_acquire);
  for (uint64_t index = OldestHeld(count); index < count; ++index) {
    const StampSlot& slot = ring.slots[index % StampRingSize];
    const SongState state = Unpack(slot.state.load(std::memory_order_acquire));
    stamps.push_back({slot.sample.load(std::memory_order_acquire), state.position, state.row});
  }
  return stamps;
}

// --- the hand-over clock ---------------------------------------------------

void ClearHandOvers(HandOverClock& clock) {
  clock.logCount.store(0);
  clock.sequence.store(0);
  clock.firstSample.store(0);
  clock.frames.store(0);
  clock.timeNs.store(0);
}

void PublishHandOver(HandOverClock& clock, const HandOver& handOver) {
  const uint32_t sequence = clock.sequence.load(std::memory_order_relaxed);
  clock.sequence.store(sequence + 1, std::memory_order_relaxed);
  clock.firstSample.store(handOver.firstSample, std::memory_order_release);
  clock.frames.store(handOver.frames, std::memory_order_release);
  clock.timeNs.store(handOver.timeNs, std::memory_order_release);
  clock.sequence.store(sequence + 2, std::memory_order_release);

  const uint64_t index = clock.logCount.load(std::memory_order_relaxed);
  HandOverSlot& slot = clock.log[index % HandOverLogSize];
  slot.timeNs.store(handOver.timeNs, std::memory_order_relaxed);
  slot.firstSample.store(handOver.firstSample, std::memory_order_relaxed);
  slot.frames.store(static_cast<uint32_t>(handOver.frames), std::memory_order_relaxed);
  clock.logCount.store(index + 1, std::memory_order_release);
}

HandOver LatestHandOver(const HandOverClock& clock) {
  for (;;) {
    const uint32_t before = clock.sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    const HandOver handOver = {clock.firstSample.load(std::memory_order_acquire),
                               clock.frames.load(std::memory_order_acquire),
                               clock.timeNs.load(std::memory_order_acquire)};
    if (clock.sequence.load(std::memory_order_relaxed) == before) return handOver;
  }
}

std::vector<Playback::CallbackRecord> HeldHandOvers(const HandOverClock& clock) {
  std::vector<Playback::CallbackRecord> records;
  const uint64_t count = clock.logCount.load(std::memory_order_acquire);
  const uint64_t oldest = count > HandOverLogSize ? count - HandOverLogSize : 0;
  for (uint64_t index = oldest; index < count; ++index) {
    const HandOverSlot& slot = clock.log[index % HandOverLogSize];
    records.push_back({slot.timeNs.load(std::memory_order_relaxed) * 1e-9,
                       slot.firstSample.load(std::memory_order_relaxed),
                       slot.frames.load(std::memory_order_relaxed)});
  }
  return records;
}

// The clock of the PC's sound output, so that a device's times and the
// kit's are one.
int64_t MonotonicNs() { return Audio::SteadyNs(); }

}  // namespace Kit
