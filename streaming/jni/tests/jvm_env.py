"""The environment for a JVM the JNI tests start."""
import os


def java_env(env):
    """env for the JVM: sanitizer runtimes preloaded when the build has them."""
    env = dict(env)
    if os.environ.get("JNI_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["JNI_PRELOAD"]
        env["ASAN_OPTIONS"] = os.environ.get("JNI_ASAN_OPTIONS", "")
    return env
