"""What the CI checks keep on this machine, outside the tree: where a check's
record lives, what names a tool, and how a record is replaced whole."""
import contextlib
import fcntl
import hashlib
import os
import shutil
import subprocess
import tempfile


def record_dir(check):
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "orvane", check)


def sha1_file(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def tool_identity(program):
    """A tool's binary (place and content) and its --version: another build of
    it may answer differently."""
    binary = os.path.realpath(shutil.which(program) or program)
    version = subprocess.run([program, "--version"], capture_output=True, text=True, check=True).stdout
    return f"{binary}\n{sha1_file(binary)}\n{version}"


@contextlib.contextmanager
def locked(directory):
    """Holds the record folder's lock: one check at a time reads, merges and
    replaces the record."""
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def replace_whole(path, write):
    """Writes a new file beside path through write(binary file), flushed to
    disk, and renames it over path: a reader sees the old record or the new."""
    fd, temporary = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".record-")
    try:
        with os.fdopen(fd, "wb") as raw:
            write(raw)
            raw.flush()
            os.fsync(raw.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
