package com.vemra.face.bench;

import com.vemra.face.example.Nv21Frames;
import com.vemra.face.jni.VemraFaceJni;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;
import org.opencv.core.Core;
import org.opencv.core.CvType;
import org.opencv.core.Mat;
import org.opencv.core.Scalar;
import org.opencv.core.Size;
import org.opencv.dnn.Dnn;
import org.opencv.dnn.Net;
import org.opencv.imgproc.Imgproc;

/**
 * Frames per second through {@code detectFace} against the same pipeline written with OpenCV's
 * Java bindings, the two alternating frame by frame in one JVM; or, with {@code --memory N}, the
 * memory a host like the example uses over N frames through {@code detectFace} alone.
 *
 * <pre>
 * JniPathBenchmark [--sizes 640x480,1920x1080] [--rotation 90] [--mirror] [--frames 40]
 *                  [--repetitions 5] [--warm-up 10] [--memory N] [--table FILE]
 * </pre>
 *
 * <p>The model comes from $VEMRA_MODEL_DIR and the photograph (astronaut.png) from
 * $VEMRA_TESTDATA_DIR; the system property {@code vemra.opencv.jni} names OpenCV's JNI library.
 */
public final class JniPathBenchmark {
  private static final String WEIGHTS = "yufacedetectnet-open-v1.caffemodel";
  private static final String DESCRIPTION = "yufacedetectnet-open-v1.prototxt";

  private JniPathBenchmark() {}

  private static final class Options {
    List<int[]> sizes = new ArrayList<>(List.of(new int[] {640, 480}, new int[] {1920, 1080}));
    int rotation = 90;
    boolean mirror = false;
    int frames = 40;
    int repetitions = 5;
    int warmUp = 10;
    int memoryFrames = 0;
    Path table;
  }

  public static void main(String[] args) throws IOException {
    Options o = parse(args);
    Path modelDir = Paths.get(env("VEMRA_MODEL_DIR", "../shared/models/face-ssd"));
    Path photoPath = Paths.get(env("VEMRA_TESTDATA_DIR", "../shared/testdata"), "astronaut.png");
    BufferedImage photo = ImageIO.read(photoPath.toFile());
    if (photo == null) {
      throw new IOException("cannot read " + photoPath);
    }
    VemraFaceJni detector = new VemraFaceJni();
    String weights = modelDir.resolve(WEIGHTS).toString();
    String description = modelDir.resolve(DESCRIPTION).toString();
    if (detector.init(weights, description) != 0) {
      throw new IOException("the model in " + modelDir + " gives an empty network");
    }
    String report =
        o.memoryFrames > 0
            ? memory(o, detector, photo)
            : framesPerSecond(o, detector, photo, weights, description);
    System.out.print(report);
    if (o.table != null) {
      Files.writeString(o.table, report);
    }
  }

  private static String framesPerSecond(
      Options o, VemraFaceJni detector, BufferedImage photo, String weights, String description) {
    System.loadLibrary(System.getProperty("vemra.opencv.jni", "opencv_java460"));
    OpenCvPipeline bindings = new OpenCvPipeline(Dnn.readNetFromCaffe(description, weights));
    StringBuilder out = new StringBuilder();
    out.append("Allocator: ").append(allocatorState()).append(", OpenCV threads ")
        .append(Core.getNumThreads()).append(".\n\n");
    out.append("| JniPath | JNI fps | OpenCV Java fps | JNI time / OpenCV Java time | same box |\n");
    out.append("|---|---:|---:|---:|---|\n");
    for (int[] size : o.sizes) {
      Nv21Frames.Frame frame = frame(photo, size[0], size[1], o.rotation, o.mirror);
      int[] jniResult = new int[5];
      int[] cvResult = new int[5];
      boolean sameBox = true;
      for (int i = 0; i < o.warmUp; i++) {
        detect(detector, frame, o, jniResult);
        bindings.detect(frame.nv21(), frame.width(), frame.height(), o.rotation, o.mirror, cvResult);
      }
      double[] jniFps = new double[o.repetitions];
      double[] cvFps = new double[o.repetitions];
      double[] ratio = new double[o.repetitions];
      for (int r = 0; r < o.repetitions; r++) {
        long jniNanos = 0;
        long cvNanos = 0;
        for (int i = 0; i < o.frames; i++) {
          // Each frame in turn goes first, so that neither always follows the other.
          if (i % 2 == 0) {
            jniNanos += timeJni(detector, frame, o, jniResult);
            cvNanos += timeBindings(bindings, frame, o, cvResult);
          } else {
            cvNanos += timeBindings(bindings, frame, o, cvResult);
            jniNanos += timeJni(detector, frame, o, jniResult);
          }
          sameBox &= Arrays.equals(jniResult, cvResult);
        }
        jniFps[r] = o.frames * 1e9 / jniNanos;
        cvFps[r] = o.frames * 1e9 / cvNanos;
        ratio[r] = (double) jniNanos / cvNanos;
      }
      out.append(String.format("| %dx%d/rot%d_mirror%d | %.1f | %.1f | %.3f | %s |%n",
          size[0], size[1], o.rotation, o.mirror ? 1 : 0, median(jniFps), median(cvFps),
          median(ratio), sameBox ? "yes" : "no: " + Arrays.toString(jniResult) + " vs "
              + Arrays.toString(cvResult)));
    }
    out.append("\nMedians of ").append(o.repetitions).append(" runs of ").append(o.frames)
        .append(" frames each, after ").append(o.warmUp).append(" frames of warm-up.\n\n");
    return out.toString();
  }

  // Peak resident memory and the page faults per frame once the process has settled, as a host
  // like the example sees them: one JVM, one frame array reused for every call.
  private static String memory(Options o, VemraFaceJni detector, BufferedImage photo) {
    int[] size = o.sizes.get(o.sizes.size() - 1);
    Nv21Frames.Frame frame = frame(photo, size[0], size[1], o.rotation, o.mirror);
    int[] result = new int[5];
    int settle = Math.min(100, o.memoryFrames / 10);
    long faultsAtStart = 0;
    long start = 0;
    for (int i = 0; i < o.memoryFrames; i++) {
      if (i == settle) {
        faultsAtStart = minorFaults();
        start = System.nanoTime();
      }
      detect(detector, frame, o, result);
    }
    double steadyFrames = o.memoryFrames - settle;
    double faultsPerFrame = (minorFaults() - faultsAtStart) / steadyFrames;
    double milliseconds = (System.nanoTime() - start) / 1e6 / steadyFrames;
    StringBuilder out = new StringBuilder();
    out.append("Allocator: ").append(allocatorState()).append(".\n\n");
    out.append("| JniPathMemory | frames | peak RSS MiB | RSS at end MiB | minor faults/frame"
        + " | ms/frame |\n");
    out.append("|---|---:|---:|---:|---:|---:|\n");
    out.append(String.format("| %dx%d/rot%d_mirror%d | %d | %.1f | %.1f | %.1f | %.2f |%n",
        size[0], size[1], o.rotation, o.mirror ? 1 : 0, o.memoryFrames,
        status("VmHWM:") / 1024.0, status("VmRSS:") / 1024.0, faultsPerFrame, milliseconds));
    out.append("\nFaults per frame over frames ").append(settle).append(" to ")
        .append(o.memoryFrames).append(", the whole process (JVM threads and OpenCV's workers).\n\n");
    return out.toString();
  }

  private static Nv21Frames.Frame frame(
      BufferedImage photo, int width, int height, int rotation, boolean mirror) {
    boolean quarterTurn = rotation == 90 || rotation == 270;
    BufferedImage upright =
        Nv21Frames.letterbox(photo, quarterTurn ? height : width, quarterTurn ? width : height);
    return Nv21Frames.cameraFrame(upright, rotation, mirror);
  }

  private static int detect(VemraFaceJni detector, Nv21Frames.Frame f, Options o, int[] result) {
    return detector.detectFace(f.nv21(), f.width(), f.height(), o.rotation, o.mirror, result);
  }

  private static long timeJni(VemraFaceJni detector, Nv21Frames.Frame f, Options o, int[] result) {
    long start = System.nanoTime();
    detect(detector, f, o, result);
    return System.nanoTime() - start;
  }

  private static long timeBindings(OpenCvPipeline p, Nv21Frames.Frame f, Options o, int[] result) {
    long start = System.nanoTime();
    p.detect(f.nv21(), f.width(), f.height(), o.rotation, o.mirror, result);
    return System.nanoTime() - start;
  }

  /** detectFace's pipeline, one OpenCV call after another through the Java bindings. */
  private static final class OpenCvPipeline {
    private final Net net;
    private final Scalar meanValues = new Scalar(104.0, 177.0, 123.0, 0.0);
    private final Size netInput = new Size(300, 300);

    OpenCvPipeline(Net net) {
      this.net = net;
    }

    int detect(byte[] nv21, int width, int height, int rotation, boolean mirror, int[] result) {
      if (height > width) {
        return 0;
      }
      Mat view = new Mat(height * 3 / 2, width, CvType.CV_8UC1);
      view.put(0, 0, nv21);
      Mat image = new Mat(height, width, CvType.CV_8UC3);
      Imgproc.cvtColor(view, image, Imgproc.COLOR_YUV2BGR_NV21, 0);
      if (rotation == 90) {
        Core.transpose(image, image);
        Core.flip(image, image, 0);
      } else if (rotation == 180) {
        Core.flip(image, image, -1);
      } else if (rotation == 270) {
        Core.transpose(image, image);
      }
      if (mirror) {
        Core.flip(image, image, 1);
      }
      Mat grey = new Mat();
      Imgproc.cvtColor(image, grey, Imgproc.COLOR_BGR2GRAY, 0);
      int dark = Core.mean(grey).val[0] < 60.0 ? -1 : 0;

      Mat copy = new Mat();
      Imgproc.cvtColor(image, copy, Imgproc.COLOR_BGRA2BGR, 0);
      Mat small = new Mat();
      Imgproc.resize(copy, small, netInput, 0, 0, Imgproc.INTER_LINEAR);
      Mat blob = Dnn.blobFromImage(small, 1.0, netInput, meanValues, false, false, CvType.CV_32F);
      net.setInput(blob, "data", 1.0, new Scalar(0, 0, 0, 0));
      Mat output = net.forward("detection_out");
      Mat detections = output.reshape(1, new int[] {output.size(2), output.size(3)});
      float[] rows = new float[(int) detections.total()];
      detections.get(0, 0, rows);
      int cols = detections.cols();
      float scaleX = copy.cols();
      float scaleY = copy.rows();
      int answer = 0;
      result[4] = dark;
      for (int i = 0; i + 6 < rows.length; i += cols) {
        if (!(rows[i + 2] > 0.5f)) {
          continue;
        }
        // Java's float-to-int conversion truncates, saturates and takes NaN to 0.
        int left = (int) (scaleX * rows[i + 3]);
        int top = (int) (scaleY * rows[i + 4]);
        int boxWidth = (int) Math.min(Integer.MAX_VALUE, Math.abs((long) (int) (scaleX * rows[i + 5]) - left));
        int boxHeight = (int) Math.min(Integer.MAX_VALUE, Math.abs((long) (int) (scaleY * rows[i + 6]) - top));
        answer = square(left, top, boxWidth, boxHeight, width, height, rotation, result);
        break;
      }
      for (Mat m : new Mat[] {view, image, grey, copy, small, blob, output, detections}) {
        m.release();
      }
      return answer;
    }

    private static int square(
        int x, int y, int w, int h, int width, int height, int rotation, int[] result) {
      boolean quarterTurn = rotation % 180 != 0;
      long limitW = quarterTurn ? height : width;
      long limitH = quarterTurn ? width : height;
      if (!(w < limitW && h < limitH)) {
        return 0;
      }
      long half = Math.abs((long) h - w) >> 1;
      boolean widen = w < h;
      long position = widen ? x : y;
      long side = widen ? w : h;
      long limit = widen ? limitW : limitH;
      long shift = Math.min(half, Math.min(position, limit - position - side));
      int newPosition = (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, position - shift));
      int newSide = (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, side + 2 * shift));
      result[0] = widen ? newPosition : x;
      result[1] = widen ? y : newPosition;
      result[2] = widen ? newSide : w;
      result[3] = widen ? h : newSide;
      return 1;
    }
  }

  private static String allocatorState() {
    String tunables = System.getenv("GLIBC_TUNABLES");
    boolean fixed = (tunables != null && tunables.contains("mmap_threshold"))
        || System.getenv("MALLOC_MMAP_THRESHOLD_") != null;
    return "glibc malloc in a JVM (calls from a Java thread, so a thread arena), "
        + (fixed ? "fixed" : "dynamic") + " mmap threshold"
        + (tunables != null ? " (GLIBC_TUNABLES=" + tunables + ")" : " (no GLIBC_TUNABLES)");
  }

  // Field 10 of /proc/self/stat, after the parenthesised command name.
  private static long minorFaults() {
    try {
      String stat = Files.readString(Paths.get("/proc/self/stat"));
      String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
      return Long.parseLong(fields[7]);
    } catch (IOException e) {
      throw new IllegalStateException("cannot read /proc/self/stat", e);
    }
  }

  // A "kB" line of /proc/self/status.
  private static long status(String key) {
    try {
      for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
        if (line.startsWith(key)) {
          return Long.parseLong(line.substring(key.length()).trim().split("\\s+")[0]);
        }
      }
    } catch (IOException e) {
      throw new IllegalStateException("cannot read /proc/self/status", e);
    }
    throw new IllegalStateException("no " + key + " in /proc/self/status");
  }

  private static double median(double[] values) {
    double[] sorted = values.clone();
    Arrays.sort(sorted);
    int n = sorted.length;
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }

  private static String env(String name, String fallback) {
    String value = System.getenv(name);
    return value != null && !value.isEmpty() ? value : fallback;
  }

  private static Options parse(String[] args) {
    Options o = new Options();
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      switch (a) {
        case "--sizes" -> {
          o.sizes.clear();
          for (String s : args[++i].split(",")) {
            String[] wh = s.split("x");
            o.sizes.add(new int[] {Integer.parseInt(wh[0]), Integer.parseInt(wh[1])});
          }
        }
        case "--rotation" -> o.rotation = Integer.parseInt(args[++i]);
        case "--mirror" -> o.mirror = true;
        case "--frames" -> o.frames = Integer.parseInt(args[++i]);
        case "--repetitions" -> o.repetitions = Integer.parseInt(args[++i]);
        case "--warm-up" -> o.warmUp = Integer.parseInt(args[++i]);
        case "--memory" -> o.memoryFrames = Integer.parseInt(args[++i]);
        case "--table" -> o.table = Paths.get(args[++i]);
        default -> throw new IllegalArgumentException("unknown argument " + a);
      }
    }
    return o;
  }
}
