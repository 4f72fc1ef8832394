#!/usr/bin/python3
"""Makes the stand-in KiCad API replies from KiCad's demo boards.

Run once with Debian's kicad (6.0.11, its Python module pcbnew) and
protobuf-compiler installed:  /usr/bin/python3 make_fixtures.py
It reads each board's nets and net classes with pcbnew, writes the replies
as text (`*.txtpb`) and encodes them with protoc from kiapi_subset.proto.
"""
import os
import subprocess

import pcbnew

HERE = os.path.dirname(os.path.abspath(__file__))
PROTO = "kiapi_subset.proto"
DEMOS = "/usr/share/kicad/demos"
BOARDS = [("pic_programmer", "pic_programmer/pic_programmer.kicad_pcb"),
          ("video", "video/video.kicad_pcb"),
          ("stickhub", "stickhub/StickHub.kicad_pcb")]


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def encode(message, text):
    return subprocess.run(["protoc", "-I", HERE, "--encode=kiapi_subset." + message, PROTO],
                          input=text.encode(), capture_output=True, check=True, cwd=HERE).stdout


def bytes_literal(data):
    return '"' + "".join("\\%03o" % b for b in data) + '"'


def write_reply(folder, name, inner_type, inner_text):
    with open(os.path.join(folder, name + ".txtpb"), "w") as f:
        f.write(inner_text)
    inner = encode(inner_type, inner_text)
    wrapper = ("status { status: 1 }\nmessage { type_url: %s value: %s }\n"
               % (quote("type.googleapis.com/kiapi." + inner_type), bytes_literal(inner)))
    with open(os.path.join(folder, name + ".bin"), "wb") as f:
        f.write(encode("ApiResponse", wrapper))


def make_board(name, relative):
    board = pcbnew.LoadBoard(os.path.join(DEMOS, relative))
    classes = board.GetDesignSettings().GetNetClasses()
    clearance = {"Default": classes.GetDefault().GetClearance()}
    for class_name, net_class in classes.NetClasses().items():
        clearance[str(class_name)] = net_class.GetClearance()
    nets = [(code, net.GetNetname(), net.GetNetClassName())
            for code, net in board.GetNetsByNetcode().items() if code > 0]
    folder = os.path.join(HERE, name)
    os.makedirs(folder, exist_ok=True)
    write_reply(folder, "GetNets", "NetsResponse",
                "".join("nets { code { value: %d } name: %s }\n" % (c, quote(n)) for c, n, _ in nets))
    write_reply(folder, "GetNetClassForNets", "NetClassForNetsResponse",
                "".join("classes { key: %s value { name: %s board { clearance { value_nm: %d } } } }\n"
                        % (quote(n), quote(k), clearance[k]) for _, n, k in nets))
    with open(os.path.join(folder, "expected_clearance_nm"), "w") as f:
        f.write("%d\n" % min(clearance[k] for _, _, k in nets))


for board_name, board_path in BOARDS:
    make_board(board_name, board_path)
