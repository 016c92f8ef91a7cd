// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// pcap and pcapng captures of CAN interfaces, as tcpdump, dumpcap and
// Wireshark write them: the link types of SocketCAN frames (227: the
// identifier and its flags big-endian; CAN FD by its flags or its length)
// and Linux cooked captures (113 and 276, the protocols CAN and CAN FD, the
// frame in the capturing machine's byte order). In pcapng every interface
// is a bus (by the number in its name, "can1" bus 2, or by its place), its
// time resolution and offset applied, a packet's direction from its flags;
// blocks of other kinds and packets of other link types are skipped and
// counted. Read as a stream: a pipe from a capture too. Written as pcapng,
// link type 227, an interface per bus, nanosecond times.

#include "LogFormat.h"

#include <memory>
#include <string_view>

std::unique_ptr<TLogReader> MakePcapReader(QIODevice &in);
std::unique_ptr<TLogWriter> MakePcapngWriter();
bool LooksLikePcap(std::string_view head);
