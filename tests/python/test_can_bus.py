# SPDX-License-Identifier: GPL-3.0-or-later
"""python-can's bus for the adapter, found by python-can through its
interface entry point and driven with python-can's own API on the
simulated adapter (its library on LD_LIBRARY_PATH, MOLVAR_SIM_ADAPTERS
naming it): sent frames echoed back with none lost, the adapter's
acceptance banks set from python-can's filters, mistakes refused."""
import os
import time

import can
import pytest

SERIAL = os.environ.get("MOLVAR_SIM_ADAPTERS", "").split(",")[0]
pytestmark = pytest.mark.skipif(not SERIAL, reason="the simulated adapter is not set up")


def received(bus, count, within=10.0):
    got, until = [], time.monotonic() + within
    while len(got) < count and time.monotonic() < until:
        m = bus.recv(0.2)
        if m is not None:
            got.append(m)
    return got


def test_every_frame_sent_comes_back_in_order():
    with can.Bus(interface="molvar", channel=SERIAL, bitrate=500000, loopback=True) as bus:
        sent = [can.Message(arbitration_id=(0x100 + i % 0x600) if i % 3 else 0x18DAF100 + i % 256, is_extended_id=i % 3 == 0,
                            data=[i & 0xFF, i >> 8, 1, 2, 3][: i % 6]) for i in range(2000)]
        for m in sent:
            bus.send(m, timeout=5)
        back = received(bus, len(sent))
        assert [(m.arbitration_id, m.is_extended_id, bytes(m.data)) for m in back] == \
            [(m.arbitration_id, m.is_extended_id, bytes(m.data)) for m in sent]
        assert all(m.is_rx for m in back) and back[-1].timestamp >= back[0].timestamp > 1e9
        assert bus.recv(0.05) is None


def test_filters_go_to_the_adapters_banks():
    filters = [{"can_id": 0x123, "can_mask": 0x7FF, "extended": False}]
    with can.Bus(interface="molvar", channel=SERIAL, bitrate=250000, loopback=True, can_filters=filters) as bus:
        # The bus's own filtering off: what comes is what the adapter let through.
        bus.set_filters(None)
        for ident in (0x122, 0x123, 0x124, 0x123):
            bus.send(can.Message(arbitration_id=ident, is_extended_id=False, data=[1]))
        got = received(bus, 2, within=3)
        assert [m.arbitration_id for m in got] == [0x123, 0x123]
        assert received(bus, 1, within=0.3) == []


def test_mistakes_are_said():
    with pytest.raises(ValueError, match="bitrate"):
        can.Bus(interface="molvar", channel=SERIAL, bitrate=123456)
    with pytest.raises(OSError, match="NOSUCH"):
        can.Bus(interface="molvar", channel="NOSUCH", bitrate=500000)
    with can.Bus(interface="molvar", channel=SERIAL, bitrate=500000) as bus:
        with pytest.raises(can.CanOperationError, match="classic"):
            bus.send(can.Message(arbitration_id=1, is_fd=True, data=bytes(12)))
