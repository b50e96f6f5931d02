package tolquin.velotra;

import java.lang.ref.WeakReference;

public class MediaManager {
    private int mNativeContext;

    public static class Media_CamCap_t {
        public int[] value = new int[5];
    }

    public static class Media_CodecCap_t {
        public final String name;
        public final int[] values;

        public Media_CodecCap_t(String name, int a, int b, int c, int d, int e, int f, int g) {
            this.name = name;
            this.values = new int[] {a, b, c, d, e, f, g};
        }
    }

    public static class Media_DTMFData_t {
        public int event, duration, volume;
    }

    public static class InterfaceInfo {
        public int pCid;
        public byte[] macAddr;
        public boolean isIpv4;
        public byte[] ip, mask, gw;
        public boolean isIpv6;
        public byte[] ipv6;
    }

    // Unbound: no peer.
    public MediaManager() {}

    public MediaManager(boolean isCPMode) { native_setup(new WeakReference<MediaManager>(this), isCPMode); }

    private static void postEventFromNative(Object ref, int what, int arg1, int arg2, Object obj) {}

    public native int DestroySession(MediaSession session);
    public native int SetGain(boolean side, int gain);
    public native int SetMute(boolean side, boolean mute);
    public native int SetAudioDomain(int domain);
    public native int SetCameraConfig(int id, Media_CamCap_t cap);
    public native int setCamera(Media_CamCap_t cap);
    public native Media_CamCap_t getCamera();
    public native int setFragmentSize(int size);
    public native int set_G711_OVERLAY(boolean on);
    public native int GetAudioCodecCapabilities(Media_CodecCap_t[] caps, int[] count);
    public native int GetVideoCodecCapabilities(Media_CodecCap_t[] caps, int[] count);
    public native int GetAudioDomain();
    public native int GetAudioCapabilityCount();
    public native int GetVideoCapabilityCount();
    public native int GetCameraCount();
    public native int GetCameraCapabilityCount();
    public native int GetCameraCapability(int id, int[] count, Media_CamCap_t cap);
    public native boolean GetMute(boolean side);
    public native boolean get_G711_OVERLAY();
    public native int getFragmentSize();
    public native int getMediaPtime();
    public native int getMaxMediaPtime();
    public native boolean getDTMFSupport();
    public native int getDTMFEvent(int[] events, String text);
    public native int LinkAVStreams(IMedia_AudioStream a, IMedia_VideoStream v);
    public native int UnlinkAVStreams(IMedia_AudioStream a, IMedia_VideoStream v);
    public native int GetGain(boolean side);
    public native int SendDTMF(Media_DTMFData_t data);
    public static native void native_init();
    public native void native_setup(Object weakThis, boolean isCPMode);
    public native int SetAudioDevice(int device);
    public native int SetMediaConfig(int key, int value);
    public native int GetMediaConfig(int key);
    public native int SetInterfaceInfo(InterfaceInfo info);
    public native int AddBearerId(int id);
    public native int RemoveBearerId(int id);
    public native int SetVoLTEAddress(String address);
    public native int EnableVoLTE(boolean enable);
    public native int UnitTest(String text, int value);
    public native int SetConfigCommonInterface(int key, android.os.Parcel data);
}
