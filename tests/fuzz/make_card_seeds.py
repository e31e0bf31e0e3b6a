#!/usr/bin/env python3
"""Writes the card_responses seeds: the answers a card of tests/cards gives
to the exchanges of each operation, in the order the engine asks for them,
framed as the fuzz target reads them (the header byte, one operation and
user byte per operation, then each answer with its two-byte length)."""
import configparser
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
CARDS = HERE.parent / "cards"
OUT = HERE / "corpus" / "card_responses"

# Operation numbers as card_responses.cpp picks them.
OPS = {name: i for i, name in enumerate(
    ["inquiry", "transfer", "pay_tax", "pay_fee", "ins_borrow", "pay_money", "netbank",
     "connect", "basic", "inbound", "log", "verify", "change_pin", "login", "active",
     "check_active", "set_active", "check_insert", "check_change"])}
OK, OUT_IN_OK, ESCAPE = 0, 1, 2
SW_OK = b"\x90\x00"


def record(fields: bytes) -> bytes:
    return b"\x01\x02" + fields + SW_OK


def field(text: str, width: int) -> bytes:
    raw = bytes.fromhex(text[4:].replace(" ", "")) if text.startswith("hex:") else text.encode()
    return raw[:width].ljust(width, b"\0")


def card_answers(path):
    card = configparser.ConfigParser(interpolation=None, strict=False)
    card.optionxform = str
    card.read(path)
    get = lambda group, key, default="": card.get(group, key, fallback=default)
    issuer = field(get("Basic", "IssuerBankNo", "00812345"), 8)
    accounts = [field(get("Basic", f"Account{i}"), 16) for i in range(1, 9)]
    card_no = bytes.fromhex(get("Card", "CardNo", "00812345000000040000000000000004"))
    basic = [SW_OK, record(issuer), record(b"\xab" * 18 + b"\xd6" + b"\0" * 11)]
    basic += [record(a) for a in accounts] + [card_no + SW_OK]
    inbound = [SW_OK] + [record(field(get("Inbound", f"Bank{i}"), 8) +
                                field(get("Inbound", f"Account{i}"), 16)) for i in range(1, 9)]
    log = [SW_OK] + [record(bytes([i]) * 40) for i in range(10)]
    seq = field(get("Card", "IccSeqNo", "00000041"), 8)
    tac = b"\x00" + seq + b"\x00\x00" + bytes(range(0xA1, 0xA9)) + SW_OK
    connect = [SW_OK, record(issuer), SW_OK, record(b"\0" * 4)]
    return {"basic": basic, "inbound": inbound, "log": log, "tac": [tac], "connect": connect,
            "verify": [SW_OK]}


def seed(header, ops, answers):
    data = bytes([header]) + b"".join(bytes([OPS[op], user]) for op, user in ops)
    return data + b"".join(struct.pack(">H", len(a)) + a for a in answers)


def header(reader_type, operations):
    return (operations - 1) * 3 + (reader_type - 1)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for path in sorted(CARDS.glob("*.ini")):
        a = card_answers(path)
        name = path.stem
        seeds = {
            "connect_basic": seed(header(1, 2), [("connect", OK), ("basic", OK)],
                                  a["connect"] + a["basic"]),
            "inbound_log": seed(header(1, 3), [("verify", OK), ("inbound", OK), ("log", OK)],
                                a["verify"] + a["inbound"] + a["log"]),
        }
        if name == "own_state4":
            for reader in (1, 2, 3):
                for op in ("inquiry", "transfer", "pay_tax", "netbank", "login", "active"):
                    user = OUT_IN_OK if reader == 1 else OK
                    answers = a["basic"] + a["verify"] + a["tac"]
                    if reader == 1 and op != "inquiry":
                        answers = a["basic"] + a["connect"][:2] + a["verify"] + a["basic"] + a["tac"]
                    seeds[f"{op}_reader{reader}"] = seed(header(reader, 1), [(op, user)], answers)
            seeds["change_pin_reader3"] = seed(header(3, 1), [("change_pin", OK)],
                                               [SW_OK, SW_OK, SW_OK])
            seeds["escape_transfer"] = seed(header(1, 1), [("transfer", ESCAPE)], a["basic"])
        for key, data in seeds.items():
            (OUT / f"{name}.{key}").write_bytes(data)


if __name__ == "__main__":
    main()
