package com.vemra.face.example;

import com.vemra.face.jni.VemraFaceJni;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import javax.imageio.ImageIO;

/**
 * Finds the face in a photograph the way a camera app would: the photograph becomes the NV21
 * frame of a camera at the given rotation and mirror flag, and the library is asked for the face
 * box in the upright image.
 *
 * <pre>
 * DetectFaceExample [--rotation R] [--mirror] [--model-dir DIR] [--out box.png] photo
 * </pre>
 *
 * <p>Exit code 0 when the detector ran, whether or not it found a face; 2 for a usage error; 1
 * for any other error.
 */
public final class DetectFaceExample {
  private static final String WEIGHTS = "yufacedetectnet-open-v1.caffemodel";
  private static final String DESCRIPTION = "yufacedetectnet-open-v1.prototxt";
  private static final String USAGE =
      "usage: DetectFaceExample [--rotation 0|90|180|270] [--mirror] [--model-dir DIR]"
          + " [--out box.png] photo";

  private DetectFaceExample() {}

  private static final class UsageException extends Exception {
    private static final long serialVersionUID = 1L;

    UsageException(String message) {
      super(message);
    }
  }

  private static final class Options {
    int rotation = 0;
    boolean mirror = false;
    Path modelDir;
    Path out;
    Path photo;
  }

  public static void main(String[] args) {
    Options options;
    try {
      options = parse(args);
    } catch (UsageException e) {
      System.err.println("DetectFaceExample: " + e.getMessage());
      System.err.println(USAGE);
      System.exit(2);
      return;
    }
    try {
      System.out.println(run(options));
    } catch (IOException | RuntimeException | UnsatisfiedLinkError e) {
      System.err.println("DetectFaceExample: " + (e.getMessage() != null ? e.getMessage() : e));
      System.exit(1);
    }
  }

  private static Options parse(String[] args) throws UsageException {
    Options o = new Options();
    for (int i = 0; i < args.length; i++) {
      String a = args[i];
      switch (a) {
        case "--rotation" -> {
          String v = value(args, ++i, a);
          try {
            o.rotation = Integer.parseInt(v);
          } catch (NumberFormatException e) {
            throw new UsageException("--rotation needs a number, not " + v);
          }
          if (o.rotation != 0 && o.rotation != 90 && o.rotation != 180 && o.rotation != 270) {
            throw new UsageException("--rotation must be 0, 90, 180 or 270, not " + v);
          }
        }
        case "--mirror" -> o.mirror = true;
        case "--model-dir" -> o.modelDir = Paths.get(value(args, ++i, a));
        case "--out" -> o.out = Paths.get(value(args, ++i, a));
        case "-h", "--help" -> throw new UsageException("help requested");
        default -> {
          if (a.startsWith("-")) {
            throw new UsageException("unknown option " + a);
          }
          if (o.photo != null) {
            throw new UsageException("one photograph only, got " + o.photo + " and " + a);
          }
          o.photo = Paths.get(a);
        }
      }
    }
    if (o.photo == null) {
      throw new UsageException("no photograph given");
    }
    if (o.modelDir == null) {
      String env = System.getenv("VEMRA_MODEL_DIR");
      o.modelDir =
          env != null && !env.isEmpty() ? Paths.get(env) : Paths.get("../shared/models/face-ssd");
    }
    return o;
  }

  private static String value(String[] args, int i, String option) throws UsageException {
    if (i >= args.length) {
      throw new UsageException(option + " needs a value");
    }
    return args[i];
  }

  private static String run(Options o) throws IOException {
    Path weights = o.modelDir.resolve(WEIGHTS);
    Path description = o.modelDir.resolve(DESCRIPTION);
    for (Path p : new Path[] {weights, description, o.photo}) {
      if (!Files.isRegularFile(p)) {
        throw new IOException("cannot find " + p.toAbsolutePath().normalize());
      }
    }
    BufferedImage photo = ImageIO.read(o.photo.toFile());
    if (photo == null) {
      throw new IOException("cannot read " + o.photo + " as an image");
    }
    // The camera delivers landscape frames with even sides; pad the photograph until a camera at
    // this rotation could have taken it.
    BufferedImage upright = Nv21Frames.padForRotation(photo, o.rotation);
    Nv21Frames.Frame frame = Nv21Frames.cameraFrame(upright, o.rotation, o.mirror);

    VemraFaceJni detector = new VemraFaceJni();
    // Weights first, description second.
    if (detector.init(weights.toString(), description.toString()) != 0) {
      throw new IOException("the model in " + o.modelDir + " gives an empty network");
    }
    int[] result = new int[5];
    int found =
        detector.detectFace(
            frame.nv21(), frame.width(), frame.height(), o.rotation, o.mirror, result);

    String head =
        o.photo.getFileName() + " rotation " + o.rotation + " mirror " + (o.mirror ? 1 : 0) + ": ";
    if (o.out != null) {
      writePicture(upright, found == 1 ? result : null, o.out);
    }
    if (found != 1) {
      return head + "no face (dark=" + result[4] + ")";
    }
    return head
        + "face x=" + result[0] + " y=" + result[1] + " width=" + result[2] + " height=" + result[3]
        + " dark=" + result[4];
  }

  // Draws on the image the detector saw: the photograph, padded if it had to be. Without a box
  // the picture is written as it is, so that a caller always finds the file.
  private static void writePicture(BufferedImage upright, int[] box, Path out) throws IOException {
    BufferedImage canvas =
        new BufferedImage(upright.getWidth(), upright.getHeight(), BufferedImage.TYPE_INT_RGB);
    Graphics2D g = canvas.createGraphics();
    try {
      g.drawImage(upright, 0, 0, null);
      if (box != null) {
        g.setColor(Color.GREEN);
        g.setStroke(new BasicStroke(Math.max(2, upright.getWidth() / 200)));
        g.drawRect(box[0], box[1], box[2], box[3]);
      }
    } finally {
      g.dispose();
    }
    File file = out.toFile();
    if (!ImageIO.write(canvas, "png", file)) {
      throw new IOException("no PNG writer for " + out);
    }
  }
}
