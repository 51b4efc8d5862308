#!/usr/bin/env python3
"""Runs tests/fake_service/fake_service.py with TCP_NODELAY on every accepted connection.

The fake service writes an answer's headers and its body in two writes. With Nagle's algorithm
on, the body waits for the client's delayed acknowledgement of the headers, about 40 ms on
Linux, which would make every poll of the benchmark cost that much whichever client sends it.
Same arguments as fake_service.py.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "fake_service"))

import fake_service  # noqa: E402

fake_service.Handler.disable_nagle_algorithm = True

if __name__ == "__main__":
    fake_service.main()
