"""Runs a program as a child subreaper (Linux): processes its descendants
leave behind are re-parented to it rather than to init, so it can still
find and end them by their ids. Usage: subreaper.py PROGRAM [ARG...]"""
import ctypes
import os
import sys

PR_SET_CHILD_SUBREAPER = 36

if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.stderr.write("subreaper: prctl failed: %s\n" % os.strerror(ctypes.get_errno()))
    sys.exit(1)
os.execvp(sys.argv[1], sys.argv[1:])
