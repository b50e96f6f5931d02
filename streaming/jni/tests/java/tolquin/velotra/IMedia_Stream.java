package tolquin.velotra;

import java.util.concurrent.LinkedBlockingQueue;

public class IMedia_Stream {
    private int mNativeContext;
    private android.view.Surface mLocalSurfaceTexture;
    private android.view.Surface mRemoteSurfaceTexture;

    // What postEventFromNative received, in order.
    public static final class Event {
        public final Object ref;
        public final int what;
        public final Object obj;

        Event(Object ref, int what, Object obj) {
            this.ref = ref;
            this.what = what;
            this.obj = obj;
        }
    }

    public static final LinkedBlockingQueue<Event> events = new LinkedBlockingQueue<>();

    public static class Media_TransportAddress_t {
        public int type;
        public String address;
        public int portRTP, portRTCP;
    }

    public static class Media_PayloadCodecPair_t {
        public String codecName;
        public int payloadId, framePeriod, sampleRate, numChannels, sampleSize, maxBw, minBw, avgBw;
    }

    public static class Media_DtmfInfo_t {
        public int dtmfPayloadId, samplingFreqc;
    }

    private static void postEventFromNative(Object ref, int what, Object obj) {
        events.add(new Event(ref, what, obj));
    }

    public native int EnableSRTP(boolean enable);
    public native int SetSRTPConfig(boolean flag, int a, int b, String key);
    public native int GetSRTPConfig(boolean flag, int[] a, int[] b, byte[] key);
    public native int setNATKeepAliveScheme(int v);
    public native int GetRTCPInterval(int[] v);
    public native int GetRTCPThreshold(int[] v);
    public native int SetRTCPInterval(int v);
    public native int SetRTCPThreshold(int v);
    public native int SetRTCPCName(String name);
    public native int SetRTCPBandWidth(int v);
    public native int SetDirection(int dir);
    public native int GetDirection(int[] dir);
    public native int SetDTMFConfig(boolean flag, Media_DtmfInfo_t info);
    public native int GetDTMFConfig(boolean flag, Media_DtmfInfo_t info);
    public native int SetDTMFEventSet(boolean flag, int[] events, int count);
    public native int GetDTMFEventSet(boolean flag, int[] events, int[] length);
    public native int SetDTMFPauseDuration(boolean flag, int v);
    public native int GetDTMFPauseDuration(boolean flag, int[] v);
    public native int SetRTPProfile(String profile);
    public native int SetRTPAddress(boolean local, Media_TransportAddress_t address);
    public native int GetRTPAddress(boolean local, Media_TransportAddress_t address);
    public native int SetRTCPAdaptation(int v);
    public native int SetRTCPRS(int v);
    public native int SetRTCPRR(int v);
    public native int GetRTCPRS(int[] v);
    public native int GetRTCPRR(int[] v);
    public native int GetRTCPBandWidth(int[] v);
    public native String GetRTCPCName();
    public native String GetRtpProfile();
    public native int GetRTCPAdaptation(int[] v);
    public native int GetNATKeepAliveScheme(int[] v);
    public native int RemoveRecvCode(Media_PayloadCodecPair_t pair);
    public native int RemoveSendCode(Media_PayloadCodecPair_t pair);
    public native int GetReceiveCodec(int number, Media_PayloadCodecPair_t[] pairs);
    public native int GetSendCodec(Media_PayloadCodecPair_t pair);
    public native int SetSendCodec(Media_PayloadCodecPair_t pair);
    public native int AddReceiveCodec(Media_PayloadCodecPair_t pair);
    public static native void native_init();
    public native int GetLocalRTPPort(int[] port);
    public native int SetStreamCodecConfig(int id, int payloadId, int direction, int size, byte[] data);
    public native int GetStreamCodecConfig(int id, int payloadId, int direction, int[] value, byte[] data);
    public native int GetMute(boolean[] mute);
    public native int SetMute(boolean mute);
}
