#!/usr/bin/env python3
"""run_java.py TEXT... -- COMMAND...: runs COMMAND; passes when it exits 0
and its output (stdout and stderr) holds every TEXT, in that order."""
import os
import subprocess
import sys

from jvm_env import java_env


sep = sys.argv.index("--")
wanted, cmd = sys.argv[1:sep], sys.argv[sep + 1:]
p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60,
                   env=java_env(os.environ))
sys.stdout.write(p.stdout)
missing = []
at = 0
for w in wanted:
    found = p.stdout.find(w, at)
    if found < 0:
        missing.append(w)
    else:
        at = found + len(w)
if p.returncode != 0 or missing:
    print(f"exit {p.returncode}, missing {missing}")
    sys.exit(1)
