// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames a socket lost to a full receive buffer. The kernel hands each
// record over with its running total for the socket (SO_RXQ_OVFL), which
// starts at 0 when the socket is opened and wraps at 32 bits; what counts is
// the growth between records.

#include <cstdint>
#include <cstring>

#include <sys/socket.h>

class TOverflowCount {
public:
  // Takes the totals a received record's control messages carry.
  void NoteRecord(const msghdr &mh) {
    for (const cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(const_cast<msghdr *>(&mh), const_cast<cmsghdr *>(c)))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL && c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
        uint32_t total;
        std::memcpy(&total, CMSG_DATA(c), sizeof total);
        Note(total);
      }
  }
  // Takes the total a record carried; returns the frames lost since the
  // record before.
  uint64_t Note(uint32_t total) {
    const uint32_t lost = total - FSeen; // modulo 2^32, so a wrap is growth too
    FSeen = total;
    FLost += lost;
    return lost;
  }
  uint64_t Lost() const { return FLost; }

private:
  uint32_t FSeen = 0;
  uint64_t FLost = 0;
};
