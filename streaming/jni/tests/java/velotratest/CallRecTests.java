package velotratest;

import java.io.BufferedReader;
import java.io.FileDescriptor;
import java.io.InputStreamReader;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import tolquin.velotra.VLCallRecorderAPI;

// Programs of the call-recorder binding test: "load" expects the class
// not to initialise; "noservice" runs without
// "Velotra.Media"; "record FILE MS" records FILE for MS milliseconds,
// stopping at each marker until the test answers on stdin. Each prints
// "<mode>: OK" when every check held.
public final class CallRecTests {
    private static final BufferedReader IN =
        new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("FAIL: " + what);
            System.out.flush();
            System.exit(1);
        }
    }

    private static void eq(long got, long want, String what) { check(got == want, what + ": " + got + " != " + want); }

    private static void marker(String m) throws Exception {
        System.out.println(m);
        System.out.flush();
        check(IN.readLine() != null, "answer to " + m);
    }

    private static boolean nullThrows(VLCallRecorderAPI r) {
        try {
            r.startRecording(null);
        } catch (IllegalArgumentException e) {
            return e.getMessage() == null;
        }
        return false;
    }

    public static void main(String[] args) throws Exception {
        if (args[0].equals("load")) {
            // Classes the library cannot bind: class initialisation fails
            // with the library's error.
            try {
                new VLCallRecorderAPI(true);
            } catch (LinkageError e) {
                System.out.println("load failed: " + e + (e.getCause() != null ? " caused by " + e.getCause() : ""));
                System.out.println("load: OK");
                return;
            }
            check(false, "the class loaded");
        }
        if (args[0].equals("noservice")) {
            VLCallRecorderAPI r = new VLCallRecorderAPI(true);
            r.addAudio();
            try (RandomAccessFile f = new RandomAccessFile(args[1], "rw")) {
                eq(r.startRecording(f.getFD()), -38, "start without a service");
            }
            check(nullThrows(r), "a null descriptor throws IllegalArgumentException");
            r.stopRecording();
            System.out.println("noservice: OK");
            return;
        }
        VLCallRecorderAPI r = new VLCallRecorderAPI(true);
        check(nullThrows(r), "a null descriptor throws IllegalArgumentException");
        eq(r.startRecording(new FileDescriptor()), -22, "an invalid descriptor");
        marker("no-transaction");
        r.addAudio();
        marker("audio1");
        r.addAudio();
        marker("audio2");
        try (RandomAccessFile f = new RandomAccessFile(args[1], "rw")) {
            eq(r.startRecording(f.getFD()), 0, "start");
            Thread.sleep(Integer.parseInt(args[2]));
            r.stopRecording();
            eq(r.startRecording(f.getFD()), -1, "start after stop");
            r.addAudio();
            r.stopRecording();
        }
        marker("stopped");
        // addAudio on four threads while the object is unbound: no call
        // runs on a destroyed peer.
        VLCallRecorderAPI shared = new VLCallRecorderAPI(true);
        Thread[] threads = new Thread[4];
        for (int i = 0; i < threads.length; ++i) {
            threads[i] = new Thread(() -> {
                for (int k = 0; k < 25; ++k)
                    shared.addAudio();
            });
            threads[i].start();
        }
        Thread.sleep(5);
        shared.stopRecording();
        for (Thread t : threads)
            t.join();
        System.out.println("record: OK");
    }
}
