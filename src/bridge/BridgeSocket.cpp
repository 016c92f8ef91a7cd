// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's side of SocketCAN: frames as the kernel carries them, as
// candump prints them, and the raw socket of an interface.
#include "Bridge.h"

#include "frame/Frame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// The adapter's frames are classic: at most eight bytes go into a can_frame.
can_frame ToCanFrame(const TFrame &msg) {
  // Zero-initialising leaves the unused data bytes and padding at zero. The copy is capped at
  // CAN_MAX_DLEN, the size of f.data, so it never runs past the record.
  can_frame f{};
  f.can_id = MaskedId(msg) | (IsExtended(msg) ? CAN_EFF_FLAG : 0);
  if (IsRemote(msg))
    f.can_id |= CAN_RTR_FLAG;
  f.len = static_cast<uint8_t>(FrameLength(msg));
  std::memcpy(f.data, msg.Data, std::min(PayloadLength(msg), CAN_MAX_DLEN));
  return f;
}

// The mask strips the flag bits from the identifier: can_id 0x80000123 gives an extended frame
// with ID 0x123. DLC is capped at 8 so the copy fits. A remote frame copies no data and keeps its
// length.
TFrame FromCanFrame(const can_frame &f) {
  TFrame m;
  const bool extended = (f.can_id & CAN_EFF_FLAG) != 0;
  m.Flags = KindFlags(extended, (f.can_id & CAN_RTR_FLAG) != 0);
  m.ID = f.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
  m.DLC = std::min<uint8_t>(f.len, CAN_MAX_DLEN);
  if (!IsRemote(m))
    std::memcpy(m.Data, f.data, m.DLC);
  return m;
}

// With width 5, "vcan0", id 0x123 and data 11 22 this gives "  vcan0  123   [2]  11 22". Extended
// identifiers print as eight hex digits, standard ones as three. The length is capped at 8 so
// bytes past f.data are never printed.
std::string CandumpText(const std::string &source, int width, const can_frame &f) {
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "  %*s  ", width, source.c_str());
  if (f.can_id & CAN_EFF_FLAG)
    n += std::snprintf(buf + n, sizeof buf - n, "%08X", f.can_id & CAN_EFF_MASK);
  else
    n += std::snprintf(buf + n, sizeof buf - n, "%03X", f.can_id & CAN_SFF_MASK);
  const int len = std::min<int>(f.len, CAN_MAX_DLEN);
  n += std::snprintf(buf + n, sizeof buf - n, "   [%d] ", len);
  if (f.can_id & CAN_RTR_FLAG)
    n += std::snprintf(buf + n, sizeof buf - n, " remote request");
  else
    for (int i = 0; i < len; ++i)
      n += std::snprintf(buf + n, sizeof buf - n, " %02X", f.data[i]);
  return std::string(buf, n);
}

int OpenCanInterface(const std::string &name, std::string &error) {
  // ifr_name holds IFNAMSIZ bytes including the terminator, and the copy below takes name.size()+1
  // bytes, so longer names must be refused here.
  if (name.empty() || name.size() >= IFNAMSIZ) {
    error = "\"" + name + "\" is not an interface name";
    return -1;
  }
  // SOCK_CLOEXEC keeps the socket from passing to programs started with exec.
  const int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
  if (fd < 0) {
    error = std::string("CAN sockets are not available here (") + std::strerror(errno) +
            "); load the can and can_raw kernel modules";
    return -1;
  }
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, name.c_str(), name.size() + 1);
  if (::ioctl(fd, SIOCGIFINDEX, &ifr) < 0) {
    error = "there is no interface " + name + " (create one with: ip link add dev " + name + " type vcan)";
    ::close(fd);
    return -1;
  }
  const int index = ifr.ifr_ifindex;
  // Only a flag read that succeeds and shows the interface down rejects it; if the flags cannot be
  // read, the bind is still tried.
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP)) {
    error = "the interface " + name + " is down (ip link set " + name + " up)";
    ::close(fd);
    return -1;
  }
  sockaddr_can addr{};
  addr.can_family = AF_CAN;
  addr.can_ifindex = index;
  // Each failure path closes the socket; on success the caller owns it.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
    error = "cannot bind to " + name + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

