"""The desktop's sound servers, each started by a test on a private runtime
folder with a null sink whose monitor is recorded: PipeWire (with
WirePlumber, reached through pipewire-alsa's ALSA plugin) and PulseAudio
(reached through the pulse plugin of libasound2-plugins). The game is pointed
at the server by the .asoundrc in its own HOME, whatever ALSA's machine-wide
default is (pipewire-alsa makes itself that default)."""
import glob
import math
import os
import shutil
import struct
import subprocess
import tempfile
import time

import harness as h

MULTIARCH = "x86_64-linux-gnu"


def pipewire_plugins():
    """The folder with pipewire-alsa's ALSA plugins: the system's, or the copy
    that ./check unpacks where pulseaudio keeps the package off the machine."""
    unpacked = [os.environ.get("KIWI_BUILD", ""),
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")]
    for folder in [f"/usr/lib/{MULTIARCH}/alsa-lib",
                   *(f for b in unpacked if b
                     for f in glob.glob(os.path.join(b, "pipewire-alsa/usr/lib/*/alsa-lib")))]:
        if os.path.exists(os.path.join(folder, "libasound_module_pcm_pipewire.so")):
            return folder
    return None


def stop(proc):
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Server:
    """A sound server of one kind on a runtime folder of its own; start() and
    stop() may be called again (the same folder, a fresh recording)."""
    name = "?"

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix=f"kiwi-sound-{os.getpid()}-")
        os.chmod(self.dir, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir, HOME=self.dir)
        self.procs, self.recorder, self.recording, self.takes = [], None, None, 0

    def game_env(self):
        return {"XDG_RUNTIME_DIR": self.dir}

    def spawn(self, *command, log):
        p = subprocess.Popen(command, env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=10)

    def start(self):
        self.takes += 1
        self.log = open(os.path.join(self.dir, f"server-{self.takes}.log"), "w")
        self._start()
        self.recording = os.path.join(self.dir, f"monitor-{self.takes}.wav")
        self.recorder = self.spawn(*self._record(self.recording), log=self.log)
        h.wait_for(f"{self.name} recording the sink's monitor", lambda: os.path.exists(
            self.recording) and os.path.getsize(self.recording) > 44, timeout=10)

    def stop(self):
        for p in [self.recorder, *reversed(self.procs)]:
            stop(p)
        self.procs, self.recorder = [], None
        self.log.close()

    def levels(self):
        """The recording so far: (frames of the first channel, rate)."""
        return read_wav(self.recording)

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PipeWire(Server):
    name = "PipeWire"
    SINK = "kiwi-null"

    def __init__(self):
        super().__init__()
        self.plugins = pipewire_plugins()
        # WirePlumber wants a session bus: a private one.
        self.bus = h.PrivateBus("session")
        self.env.update(self.bus.env)

    def asoundrc(self):
        p = self.plugins
        return (f'pcm_type.pipewire {{ lib "{p}/libasound_module_pcm_pipewire.so" }}\n'
                f'ctl_type.pipewire {{ lib "{p}/libasound_module_ctl_pipewire.so" }}\n'
                'pcm.!default { type pipewire }\nctl.!default { type pipewire }\n')

    def _start(self):
        self.spawn("pipewire", log=self.log)
        h.wait_for("PipeWire's socket", lambda: os.path.exists(os.path.join(self.dir, "pipewire-0")))
        self.spawn("wireplumber", log=self.log)
        h.wait_for("WirePlumber", lambda: "WirePlumber" in self.run("wpctl", "status").stdout
                   or "Clients" in self.run("wpctl", "status").stdout, timeout=10)
        self.run("pw-cli", "create-node", "adapter",
                 "{ factory.name=support.null-audio-sink node.name=%s media.class=Audio/Sink "
                 "object.linger=true audio.position=[FL FR] }" % self.SINK)
        h.wait_for("the null sink to be the default", lambda: self.SINK in self.run(
            "wpctl", "inspect", "@DEFAULT_AUDIO_SINK@").stdout, timeout=10)

    def _record(self, path):
        return ["pw-record", "-P", "{ stream.capture.sink=true }", "--target", self.SINK,
                "--rate", "48000", "--channels", "2", "--format", "s16", path]

    def close(self):
        super().close()
        self.bus.__exit__()


class PulseAudio(Server):
    name = "PulseAudio"
    SINK = "kiwi_null"

    def __init__(self):
        super().__init__()
        # The game's libpulse must not start a server of its own once this one
        # is gone.
        self.client_conf = os.path.join(self.dir, "client.conf")
        with open(self.client_conf, "w") as f:
            f.write("autospawn = no\n")

    def game_env(self):
        return dict(super().game_env(), PULSE_CLIENTCONFIG=self.client_conf)

    def asoundrc(self):
        return "pcm.!default { type pulse }\nctl.!default { type pulse }\n"

    def _start(self):
        self.spawn("pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--disable-shm=yes", "-L", "module-native-protocol-unix auth-anonymous=1",
                   "-L", f"module-null-sink sink_name={self.SINK}", log=self.log)
        h.wait_for("PulseAudio to answer", lambda: self.run("pactl", "info").returncode == 0,
                   timeout=10)

    def _record(self, path):
        return ["parec", "-d", f"{self.SINK}.monitor", "--file-format=wav", "--rate=48000",
                "--channels=2", "--format=s16le", "--latency-msec=20", path]


def available():
    """The servers this machine can run, and why the others cannot."""
    found, missing = [], []
    if not shutil.which("pipewire") or not shutil.which("wireplumber"):
        missing.append("PipeWire: pipewire or wireplumber is not installed")
    elif not pipewire_plugins():
        missing.append("PipeWire: pipewire-alsa's plugin is neither installed nor unpacked")
    else:
        found.append(PipeWire)
    if not shutil.which("pulseaudio"):
        # pulseaudio and pipewire-alsa cannot be installed together: a PipeWire
        # desktop keeps its pipewire-alsa.
        missing.append("PulseAudio: pulseaudio is not installed (pipewire-alsa keeps it off)")
    elif not os.path.exists(f"/usr/lib/{MULTIARCH}/alsa-lib/libasound_module_pcm_pulse.so"):
        missing.append("PulseAudio: the pulse ALSA plugin (libasound2-plugins) is not installed")
    else:
        found.append(PulseAudio)
    return found, missing


def read_wav(path):
    """A 16-bit WAV being written: (first channel's frames, rate). The sizes in
    the header are written only at the end; everything after "data" is read."""
    with open(path, "rb") as f:
        raw = f.read()
    if len(raw) < 44:
        return [], 48000
    channels, rate = struct.unpack_from("<HI", raw, 22)
    pos = raw.find(b"data", 12) + 8
    n = (len(raw) - pos) // (2 * channels) * channels
    return struct.unpack_from(f"<{n}h", raw, pos)[::channels], rate


def peak_db(frames):
    p = max((abs(v) for v in frames), default=0)
    return 20 * math.log10(p / 32768) if p else -120.0


def asset_peak_db(name):
    frames, _ = read_wav(os.path.join(h.ASSETS, name))
    return peak_db(frames)
