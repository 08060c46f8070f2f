package com.vemra.face.jni;

import com.vemra.face.example.Nv21Frames;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import javax.imageio.ImageIO;

/**
 * Many frames through the real JVM and the real face model, as an app that runs for hours would
 * send them: the resident memory after the warm-up and at the end must differ by less than 1 MB.
 * Run by scripts/long-run.sh, not by CI (it takes minutes). Exit status 1 when a frame gives
 * another answer or memory grows.
 *
 * <p>Arguments: frames (10000), frame after which memory is first measured (1000).
 */
public final class LongRun {
  private static final long LIMIT_KB = 1024;

  private LongRun() {}

  public static void main(String[] args) throws IOException {
    int frames = args.length > 0 ? Integer.parseInt(args[0]) : 10_000;
    int warmUp = args.length > 1 ? Integer.parseInt(args[1]) : 1_000;
    String models = env("VEMRA_MODEL_DIR");
    BufferedImage photo = ImageIO.read(new File(env("VEMRA_TESTDATA_DIR"), "astronaut.png"));

    VemraFaceJni detector = new VemraFaceJni();
    int loaded = detector.init(
        Path.of(models, Fixtures.WEIGHTS).toString(), Path.of(models, Fixtures.DESCRIPTION)
            .toString());
    if (loaded != 0) {
      throw new IllegalStateException("init answered " + loaded);
    }
    // A camera's 640x480 frame: the square photograph letterboxed, turned as at rotation 90.
    Nv21Frames.Frame f =
        Nv21Frames.cameraFrame(Nv21Frames.letterbox(photo, 480, 640), 90, false);
    byte[] nv21 = f.nv21();
    int[] first = new int[5];
    if (detector.detectFace(nv21, f.width(), f.height(), 90, false, first) != 1) {
      throw new IllegalStateException("no face on the first frame");
    }

    // The loop allocates nothing on the Java heap: memory that grows is the library's.
    int[] result = new int[5];
    long rssWarm = 0;
    long start = 0;
    long warmNanos = 0;
    for (int i = 1; i <= frames; i++) {
      if (i == 2) {
        start = System.nanoTime();
      }
      int answer = detector.detectFace(nv21, f.width(), f.height(), 90, false, result);
      if (answer != 1 || !Arrays.equals(first, result)) {
        System.out.printf("frame %d: answer %d, result %s, not 1 and %s%n", i, answer,
            Arrays.toString(result), Arrays.toString(first));
        System.exit(1);
      }
      if (i == warmUp) {
        warmNanos = System.nanoTime() - start;
        rssWarm = rssKb();
        System.out.printf("after frame %d: VmRSS %d kB%n", i, rssWarm);
      }
    }
    long nanos = System.nanoTime() - start;
    long rssEnd = rssKb();
    System.out.printf("after frame %d: VmRSS %d kB%n", frames, rssEnd);
    System.out.printf("difference: %+d kB (limit %d kB)%n", rssEnd - rssWarm, LIMIT_KB);
    System.out.printf("time per frame: %.2f ms over all frames, %.2f ms after frame %d%n",
        nanos / 1e6 / (frames - 1), (nanos - warmNanos) / 1e6 / (frames - warmUp), warmUp);
    System.exit(Math.abs(rssEnd - rssWarm) < LIMIT_KB ? 0 : 1);
  }

  private static String env(String name) {
    String value = System.getenv(name);
    if (value == null || value.isEmpty()) {
      throw new IllegalStateException(name + " is not set");
    }
    return value;
  }

  private static long rssKb() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) {
        return Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
    }
    throw new IllegalStateException("no VmRSS in /proc/self/status");
  }
}
