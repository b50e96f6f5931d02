package velotratest;

import android.os.Parcel;
import android.view.Surface;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import tolquin.velotra.IMedia_AudioStream;
import tolquin.velotra.IMedia_Stream;
import tolquin.velotra.IMedia_VideoStream;
import tolquin.velotra.MediaManager;
import tolquin.velotra.MediaSession;

// Programs run by the JNI tests: each mode prints "<mode>: OK" when
// every check held and exits 1 at the first that did not.
public final class JniTests {
    private static final Class<?>[] CLASSES = {MediaManager.class, MediaSession.class, IMedia_Stream.class,
                                               IMedia_AudioStream.class, IMedia_VideoStream.class};

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAIL: " + what);
            System.out.flush();
            System.exit(1);
        }
    }

    private static void eq(long got, long want, String what) { check(got == want, what + ": " + got + " != " + want); }

    static String descriptor(Class<?> c) {
        if (c.isArray())
            return "[" + descriptor(c.getComponentType());
        if (c == int.class) return "I";
        if (c == boolean.class) return "Z";
        if (c == byte.class) return "B";
        if (c == long.class) return "J";
        if (c == void.class) return "V";
        if (c.isPrimitive())
            throw new IllegalArgumentException(c.getName());
        return "L" + c.getName().replace('.', '/') + ";";
    }

    static String signature(Method m) {
        StringBuilder b = new StringBuilder("(");
        for (Class<?> p : m.getParameterTypes())
            b.append(descriptor(p));
        return b.append(')').append(descriptor(m.getReturnType())).toString();
    }

    static List<Method> natives(Class<?> c) {
        List<Method> out = new ArrayList<>();
        for (Method m : c.getDeclaredMethods())
            if (Modifier.isNative(m.getModifiers()))
                out.add(m);
        return out;
    }

    static Object zero(Class<?> c) {
        if (c == int.class) return 0;
        if (c == boolean.class) return false;
        if (c == long.class) return 0L;
        if (c == byte.class) return (byte) 0;
        return null;
    }

    static Object unbound(Class<?> c) throws Exception { return c.getConstructor().newInstance(); }

    // The classes declare exactly the table's natives; the library loads
    // (so each of its entries found its declaration) and every native
    // but native_setup runs on an unbound object without an
    // UnsatisfiedLinkError (so each declaration is registered).
    static void registration(String table) throws Exception {
        TreeSet<String> want = new TreeSet<>();
        int rows = 0;
        for (String line : Files.readAllLines(Paths.get(table))) {
            if (line.isEmpty() || line.startsWith("#"))
                continue;
            ++rows;
            want.add(line.trim());
        }
        eq(rows, 98, "table rows");
        eq(want.size(), 98, "distinct natives");
        TreeSet<String> have = new TreeSet<>();
        for (Class<?> c : CLASSES)
            for (Method m : natives(c))
                have.add(c.getSimpleName() + " " + m.getName() + " " + signature(m));
        check(have.equals(want), "declared natives differ from the table: " + have);
        System.loadLibrary("velotra_jni");
        MediaManager.native_init();
        MediaSession.native_init();
        IMedia_Stream.native_init();
        int calls = 0;
        for (Class<?> c : CLASSES) {
            Object target = unbound(c == IMedia_Stream.class ? IMedia_AudioStream.class : c);
            for (Method m : natives(c)) {
                if (m.getName().equals("native_setup"))
                    continue;
                Class<?>[] ps = m.getParameterTypes();
                Object[] args = new Object[ps.length];
                for (int i = 0; i < ps.length; ++i)
                    args[i] = zero(ps[i]);
                try {
                    m.invoke(Modifier.isStatic(m.getModifiers()) ? null : target, args);
                } catch (InvocationTargetException e) {
                    check(!(e.getCause() instanceof UnsatisfiedLinkError), "not registered: " + m);
                }
                ++calls;
            }
        }
        eq(calls, 98 - 4, "natives called");
        // Unbound objects: the binding's own failure, or nothing done.
        MediaManager mm = new MediaManager();
        eq(mm.SetGain(true, 1), 1, "unbound SetGain");
        eq(mm.SetAudioDomain(1), 0, "SetAudioDomain does nothing");
        eq(mm.UnlinkAVStreams(null, null), 1, "UnlinkAVStreams");
        check(new MediaSession().getMute(true), "unbound session getMute is true");
        eq(new MediaSession().SendDTMF(new MediaManager.Media_DTMFData_t()), 1, "unbound session SendDTMF");
        eq((Integer) IMedia_VideoStream.class.getMethod("GetSurface_", boolean.class).invoke(new IMedia_VideoStream(), true), 1,
           "GetSurface_");
        eq(new IMedia_AudioStream().SetMute(true), 1, "unbound stream SetMute");
        eq(mm.DestroySession(new MediaSession()), 0, "DestroySession of a session never set up");
        System.out.println("registration: OK");
    }

    // Built with an IMedia_VideoStream that lacks GetSurface_: the load
    // fails (the runner sees the other four classes registered first).
    static void missing() throws Exception {
        boolean failed = false;
        try {
            System.loadLibrary("velotra_jni");
        } catch (UnsatisfiedLinkError e) {
            failed = true;
        }
        check(failed, "the load failed");
        System.out.println("missing: OK");
    }

    // Built with classes that lack what class initialisation looks up:
    // each native_init throws the message of the missing step.
    // Class initialisation of one class whose Java form lacks a member:
    // its native_init throws want.
    static void init(String cls, String want) throws Exception {
        System.loadLibrary("velotra_jni");
        Runnable run;
        switch (cls) {
        case "MediaManager": run = MediaManager::native_init; break;
        case "MediaSession": run = MediaSession::native_init; break;
        case "IMedia_Stream": run = IMedia_Stream::native_init; break;
        default: check(false, "class " + cls); return;
        }
        String got = null;
        try {
            run.run();
        } catch (RuntimeException e) {
            got = e.getMessage();
        }
        check(want.equals(got), cls + ".native_init threw " + got);
        System.out.println("init: OK");
    }

    // An interface record whose ip has five bytes (one too many).
    static MediaManager.InterfaceInfo interfaceInfo() {
        MediaManager.InterfaceInfo info = new MediaManager.InterfaceInfo();
        info.pCid = 5;
        info.macAddr = new byte[] {1, 2, 3, 4, 5, 6};
        info.isIpv4 = true;
        info.ip = new byte[] {10, 0, 0, 1, 9};
        info.mask = new byte[] {-1, -1, -1, 0};
        info.gw = new byte[] {10, 0, 0, (byte) 254};
        info.ipv6 = new byte[16];
        for (int i = 0; i < 16; ++i)
            info.ipv6[i] = (byte) i;
        return info;
    }

    // A CP-mode manager (velotra-host --cp-tty before a scripted CP): the
    // runner reads what reached the CP.
    static void cp() throws Exception {
        System.loadLibrary("velotra_jni");
        MediaManager.native_init();
        MediaManager mm = new MediaManager(true);
        eq(mm.SetMute(true, true), 0, "SetMute speaker");
        eq(mm.SetMute(false, true), 0, "SetMute mic");
        eq(mm.SetInterfaceInfo(interfaceInfo()), 0, "SetInterfaceInfo");
        System.out.println("cp: OK");
    }

    static byte[] tail(Parcel p, int from) {
        byte[] raw = p.marshall();
        int end = from;
        while (end < raw.length && raw[end] != 0)
            ++end;
        return Arrays.copyOfRange(raw, from, end);
    }

    // The listener's translation, fed by IVLNotify transactions made here.
    static void listener() throws Exception {
        System.loadLibrary("velotra_jni");
        System.loadLibrary("velotra_jni_testhook");
        IMedia_Stream.native_init();
        IMedia_VideoStream v = new IMedia_VideoStream();
        ListenerHook.fire(v, v.weak, 8);
        IMedia_Stream.Event e = IMedia_Stream.events.poll(5, TimeUnit.SECONDS);
        check(e != null && e.what == 8 && e.ref == v.weak && e.obj instanceof Parcel, "event 8");
        Parcel p = (Parcel) e.obj;
        eq(p.readInt(), 3, "MediaDirection");
        eq(p.readInt(), 0, "MediaStatus");
        eq(p.readInt(), 9, "address length plus one");
        check(new String(tail(p, 12), StandardCharsets.UTF_8).equals("10.0.0.1"), "address");
        ListenerHook.fire(v, v.weak, 5);
        e = IMedia_Stream.events.poll(5, TimeUnit.SECONDS);
        check(e != null && e.what == 5 && e.obj instanceof Parcel, "event 5");
        p = (Parcel) e.obj;
        eq(p.dataSize(), 8, "two ints only");
        eq(p.readInt(), 0x1234, "SSRC");
        eq(p.readInt(), 96, "PayLoadID");
        ListenerHook.fire(v, v.weak, 1);
        e = IMedia_Stream.events.poll(5, TimeUnit.SECONDS);
        check(e != null && e.what == 1 && e.obj == null, "event 1 without a parcel");
        ListenerHook.fire(v, v.weak, 0);
        ListenerHook.fire(v, v.weak, 1);
        e = IMedia_Stream.events.poll(5, TimeUnit.SECONDS);
        check(e != null && e.what == 1, "a present word of 0 calls no Java");
        check(IMedia_Stream.events.isEmpty(), "nothing else");
        System.out.println("listener: OK");
    }

    static MediaManager.Media_CodecCap_t[] caps(int n) { return new MediaManager.Media_CodecCap_t[n]; }

    static IMedia_Stream.Media_TransportAddress_t address(String text, int port) {
        IMedia_Stream.Media_TransportAddress_t a = new IMedia_Stream.Media_TransportAddress_t();
        a.type = 1;
        a.address = text;
        a.portRTP = port;
        a.portRTCP = port + 1;
        return a;
    }

    static IMedia_Stream.Media_PayloadCodecPair_t pair(String name, int pt, int rate) {
        IMedia_Stream.Media_PayloadCodecPair_t p = new IMedia_Stream.Media_PayloadCodecPair_t();
        p.codecName = name;
        p.payloadId = pt;
        p.framePeriod = 20;
        p.sampleRate = rate;
        p.numChannels = 1;
        return p;
    }

    static String repeat(char c, int n) {
        char[] a = new char[n];
        Arrays.fill(a, c);
        return new String(a);
    }

    // Against velotra-host: the manager, a session, an audio stream.
    static void service(int port) throws Exception {
        System.loadLibrary("velotra_jni");
        MediaManager.native_init();
        MediaSession.native_init();
        IMedia_Stream.native_init();
        MediaManager mm = new MediaManager(false);
        eq(mm.getMediaPtime(), 20, "getMediaPtime");
        eq(mm.getMaxMediaPtime(), 240, "getMaxMediaPtime");
        eq(mm.GetMediaConfig(12), 500, "config 12");
        eq(mm.GetMediaConfig(13), 500, "config 13");
        eq(mm.GetMediaConfig(1000), 1, "config 1000");
        eq(mm.GetMediaConfig(1102), 1200, "config 1102");
        eq(mm.GetMediaConfig(7), 0, "config 7");

        int audio = mm.GetAudioCapabilityCount();
        check(audio >= 2, "audio codecs " + audio);
        MediaManager.Media_CodecCap_t[] all = caps(audio);
        int[] count = {audio};
        eq(mm.GetAudioCodecCapabilities(all, count), 0, "audio capability list");
        eq(count[0], audio, "audio count");
        for (MediaManager.Media_CodecCap_t c : all)
            check(c != null && !c.name.isEmpty(), "audio record filled");
        // Room for one of two: the service refuses and sends no record;
        // the array stays empty and the count is what came back.
        MediaManager.Media_CodecCap_t[] one = caps(1);
        count[0] = 1;
        eq(mm.GetAudioCodecCapabilities(one, count), 0, "audio list of one");
        check(one[0] == null, "no record made up");
        eq(count[0], 1, "count returned");
        int video = mm.GetVideoCapabilityCount();
        MediaManager.Media_CodecCap_t[] vcaps = caps(video + 2);
        count[0] = video;
        eq(mm.GetVideoCodecCapabilities(vcaps, count), 0, "video capability list");
        eq(count[0], video, "video count");
        check(vcaps[video] == null, "no record past the count");

        MediaSession session = new MediaSession(true, false);
        check(session.getRtpPort() >= 0, "session RTP port");
        eq(mm.SetMute(false, true), 0, "SetMute mic");
        check(mm.GetMute(false), "mic mute reads back");
        eq(mm.SetMute(false, false), 0, "SetMute mic off");
        check(!mm.GetMute(false), "mic unmute reads back");
        // The manager is not in CP mode: the CP-only natives refuse (the
        // record is built first: the runner reads its log).
        MediaManager.InterfaceInfo info = interfaceInfo();
        System.out.println("iface");
        eq(mm.SetInterfaceInfo(info), -38, "SetInterfaceInfo outside CP mode");
        System.out.println("iface-end");

        System.out.println("addr63");
        session.setLocalAddr(address(repeat('a', 63), port));
        System.out.println("addr64");
        session.setLocalAddr(address(repeat('a', 64), port));
        System.out.println("addr-end");
        session.setLocalAddr(address("127.0.0.1", port));

        IMedia_AudioStream a = new IMedia_AudioStream(session, "127.0.0.1");
        System.out.println("codec50");
        int r50 = a.AddReceiveCodec(pair(repeat('x', 50), 120, 8000));
        check(r50 != 1 && r50 != 0, "a 50-character name is sent and refused by the service: " + r50);
        System.out.println("codec51");
        eq(a.AddReceiveCodec(pair(repeat('x', 51), 121, 8000)), 1, "a 51-character name");
        System.out.println("codec-end");

        eq(a.SetRTPAddress(true, address("127.0.0.1", port)), 0, "SetRTPAddress local");
        eq(a.SetRTPAddress(false, address("127.0.0.1", port + 10)), 0, "SetRTPAddress remote");
        IMedia_Stream.Media_TransportAddress_t got = new IMedia_Stream.Media_TransportAddress_t();
        eq(a.GetRTPAddress(true, got), 0, "GetRTPAddress local");
        check("127.0.0.1".equals(got.address), "local address " + got.address);
        eq(got.portRTP, port, "local RTP port");
        eq(got.type, 1, "local type");
        eq(a.GetRTPAddress(false, got), 0, "GetRTPAddress remote");
        eq(got.portRTP, port + 10, "remote RTP port");
        eq(got.portRTCP, port + 11, "remote RTCP port");

        eq(a.AddReceiveCodec(pair("AMR", 96, 8000)), 0, "receive codec 96");
        eq(a.AddReceiveCodec(pair("AMR", 97, 8000)), 0, "receive codec 97");
        eq(a.AddReceiveCodec(pair("AMR", 98, 8000)), 0, "receive codec 98");
        IMedia_Stream.Media_PayloadCodecPair_t[] two = {new IMedia_Stream.Media_PayloadCodecPair_t(),
                                                       new IMedia_Stream.Media_PayloadCodecPair_t()};
        eq(a.GetReceiveCodec(3, two), 2, "GetReceiveCodec into two");
        check("AMR".equals(two[0].codecName) && "AMR".equals(two[1].codecName), "receive codec names");
        check(two[0].payloadId != two[1].payloadId && two[0].payloadId >= 96 && two[1].payloadId <= 98,
              "receive payload ids");

        // An AMR mode set back into Java arrays: never more than the byte
        // array holds, whatever the value word asks for.
        eq(a.SetStreamCodecConfig(204, 96, 1, 4, new byte[] {0, 2, 4, 7}), 0, "SetStreamCodecConfig mode set");
        byte[] modes = new byte[8];
        int[] size = {8};
        eq(a.GetStreamCodecConfig(204, 96, 1, size, modes), 0, "GetStreamCodecConfig mode set");
        eq(size[0], 4, "mode set size");
        check(Arrays.equals(Arrays.copyOf(modes, 4), new byte[] {0, 2, 4, 7}), "mode set " + Arrays.toString(modes));
        byte[] small = new byte[2];
        size[0] = 8;
        eq(a.GetStreamCodecConfig(204, 96, 1, size, small), 0, "mode set into two bytes");
        eq(size[0], 2, "bytes copied");
        check(small[0] == 0 && small[1] == 2, "first two modes");
        eq(mm.SetMute(true, true), 0, "SetMute speaker");
        eq(mm.SetMute(true, false), 0, "SetMute speaker off");
        eq(a.SetMute(true), 0, "stream SetMute");
        boolean[] mute = {true, true, false};
        eq(a.GetMute(mute), 0, "stream GetMute");
        check(mute[1] && !mute[2], "GetMute touches one element");
        mute[0] = !mute[0];
        eq(a.GetMute(mute), 0, "stream GetMute again");
        boolean first = mute[0];
        mute[0] = !first;
        a.GetMute(mute);
        check(mute[0] == first, "GetMute writes its element");

        IMedia_Stream.Media_DtmfInfo_t dtmf = new IMedia_Stream.Media_DtmfInfo_t();
        dtmf.dtmfPayloadId = 101;
        dtmf.samplingFreqc = 8000;
        eq(a.SetDTMFConfig(false, dtmf), 0, "SetDTMFConfig");
        IMedia_Stream.Media_DtmfInfo_t dtmfBack = new IMedia_Stream.Media_DtmfInfo_t();
        eq(a.GetDTMFConfig(false, dtmfBack), 0, "GetDTMFConfig");
        eq(dtmfBack.dtmfPayloadId, 101, "DTMF payload id read back");
        eq(a.SetDTMFEventSet(false, new int[] {1, 2, 3, 11, 0x10f}, 5), 0, "SetDTMFEventSet");
        int[] events = new int[8];
        int[] length = {8};
        eq(a.GetDTMFEventSet(false, events, length), 0, "GetDTMFEventSet");
        eq(length[0], 5, "events read back");
        check(Arrays.equals(Arrays.copyOf(events, 5), new int[] {1, 2, 3, 11, 15}), "events " + Arrays.toString(events));
        eq(events[5], 0, "nothing past the events");

        // The second setup releases the first remote stream; the peer
        // keeps working.
        java.lang.reflect.Field context = IMedia_Stream.class.getDeclaredField("mNativeContext");
        context.setAccessible(true);
        int before = context.getInt(a);
        check(before > 0 && before < 1000, "a handle, not an address: " + before);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        a.setup(session, "127.0.0.1");
        check(context.getInt(a) > 0, "bound again");
        System.out.println("setup2-done");
        System.out.flush();
        in.readLine();
        int[] dir = {-1};
        eq(a.GetDirection(dir), 0, "GetDirection after a second setup");
        eq(session.destoryMediaStream(a), 0, "destoryMediaStream");
        eq(a.SetMute(true), 1, "a stream native after destoryMediaStream");

        MediaSession vsession = new MediaSession(false, false);
        vsession.setLocalAddr(address("127.0.0.1", port + 20));
        IMedia_VideoStream v = new IMedia_VideoStream(vsession, "127.0.0.1");
        eq(v.SetSurface_(true, null), 0, "SetSurface_(true, null)");
        Surface surface = Surface.fromDisplay();
        check(surface != null, "a display surface");
        eq(v.SetSurface_(false, surface), 0, "SetSurface_ with a display surface");
        surface.release();
        boolean threw = false;
        try {
            v.SetSurface_(true, surface);
        } catch (IllegalArgumentException e) {
            threw = "The surface has been released".equals(e.getMessage());
        }
        check(threw, "a released surface throws");
        // A direction change: event 8 with direction, status and the
        // local address, on a binder thread of this process.
        eq(v.SetRTPAddress(false, address("127.0.0.1", port + 30)), 0, "video remote address");
        IMedia_Stream.Media_PayloadCodecPair_t h264 = pair("H264", 96, 90000);
        h264.framePeriod = 15;
        eq(v.AddReceiveCodec(h264), 0, "H264 receive codec");
        IMedia_Stream.events.clear();
        eq(v.SetDirection(1), 0, "SetDirection recvonly");
        IMedia_Stream.Event ev = IMedia_Stream.events.poll(5, TimeUnit.SECONDS);
        check(ev != null, "an event within 5 s");
        eq(ev.what, 8, "event code");
        check(ev.ref == v.weak, "the weak reference comes back");
        check(ev.obj instanceof Parcel, "event 8 carries a parcel");
        Parcel p = (Parcel) ev.obj;
        p.setDataPosition(0);
        eq(p.readInt(), 1, "MediaDirection");
        eq(p.readInt(), 0, "MediaStatus");
        eq(p.readInt(), 10, "address length plus one");
        byte[] raw = p.marshall();
        int end = 12;
        while (end < raw.length && raw[end] != 0)
            ++end;
        check(new String(raw, 12, end - 12, StandardCharsets.UTF_8).equals("127.0.0.1"), "event address");
        System.out.println("event 8: direction 1, status 0, length 10, 127.0.0.1");
        int[] localPort = {0};
        eq(v.GetLocalRTPPort(localPort), 0, "GetLocalRTPPort");
        check(localPort[0] > 0, "local RTP port " + localPort[0]);
        android.hardware.Camera camera = android.hardware.Camera.open(0);
        v.setCamera(camera);
        camera.release();
        threw = false;
        try {
            v.setCamera((android.hardware.Camera) null);
        } catch (NullPointerException e) {
            threw = "camera object is a NULL pointer".equals(e.getMessage());
        }
        check(threw, "a null camera throws");
        eq(mm.DestroySession(vsession), 0, "DestroySession");
        eq(vsession.getRtpPort(), 1, "a destroyed session has no peer");

        // The service goes away: the natives answer at once.
        IMedia_AudioStream b = new IMedia_AudioStream(session, "127.0.0.1");
        System.out.println("kill-host");
        System.out.flush();
        in.readLine();
        long t0 = System.nanoTime();
        b.SetMute(true);
        b.GetDirection(dir);
        mm.getMediaPtime();
        session.getRtpPort();
        check(System.nanoTime() - t0 < TimeUnit.SECONDS.toNanos(10), "natives return on a dead service");
        System.out.println("service: OK");
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
        case "registration": registration(args[1]); break;
        case "missing": missing(); break;
        case "init": init(args[1], args[2]); break;
        case "cp": cp(); break;
        case "listener": listener(); break;
        case "service": service(Integer.parseInt(args[1])); break;
        default: check(false, "mode " + args[0]);
        }
    }
}
