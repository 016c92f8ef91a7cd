# SPDX-License-Identifier: GPL-3.0-or-later
"""python-can's bus for Molvar's USB-to-CAN adapter, through the same
communication thread as Molvar's window: no SocketCAN bridge, no kernel
module.

    import can
    with can.Bus(interface="molvar", channel="SERIAL", bitrate=500000) as bus:
        bus.send(can.Message(arbitration_id=0x7DF, data=[2, 1, 0x0D], is_extended_id=False))
        print(bus.recv(1.0))

channel: the adapter's serial number (none or "": the first adapter).
bitrate: one the adapter has (10000 to 1000000). can_filters: python-can's
filters, put into the adapter's 14 acceptance filter banks where they fit
(and applied here to every frame all the same). loopback=True: the adapter
receives what it sends. receive_own_messages=True: sent frames come back
from recv once the adapter took them.
"""
import can

from . import _molvar

__all__ = ["MolvarBus"]


class MolvarBus(can.BusABC):
    """A Molvar adapter as a python-can bus (classic CAN, one channel)."""

    def __init__(self, channel=None, can_filters=None, bitrate=500000, loopback=False,
                 receive_own_messages=False, **kwargs):
        self._adapter = _molvar.Adapter(str(channel or ""), int(bitrate), bool(loopback),
                                        [dict(f) for f in can_filters or []])
        self._adapter.receive_own(bool(receive_own_messages))
        self.channel_info = "Molvar adapter %s at %d bit/s" % (channel or "(first)", int(bitrate))
        super().__init__(channel=channel, can_filters=can_filters, **kwargs)

    def send(self, msg, timeout=None):
        if msg.is_fd:
            raise can.CanOperationError("the adapter sends classic CAN frames, not CAN FD")
        if not self._adapter.send(msg.arbitration_id, msg.is_extended_id, msg.is_remote_frame, bytes(msg.data),
                                  msg.dlc, timeout):
            raise can.CanOperationError("the adapter had no room for the frame within %s s" % timeout)

    def _recv_internal(self, timeout):
        got = self._adapter.receive(timeout)
        if got is None:
            return None, False
        stamp, ident, extended, remote, data, dlc, sent = got
        return can.Message(timestamp=stamp, arbitration_id=ident, is_extended_id=extended, is_remote_frame=remote,
                           data=data, dlc=dlc, is_rx=not sent, channel=self.channel_info), False

    def _apply_filters(self, filters):
        # The banks are set when the bus opens; later filters are applied here.
        pass

    def shutdown(self):
        self._adapter.close()
        super().shutdown()
