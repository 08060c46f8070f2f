package com.vemra.face.example;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;

/**
 * Builds the NV21 frames that a camera would deliver for an upright photograph.
 *
 * <p>For a camera rotation and mirror flag, {@link #cameraFrame} lays the photograph out in the
 * sensor's orientation, so that the detector, after turning and mirroring the frame as that
 * rotation and flag ask, sees the upright photograph again.
 */
public final class Nv21Frames {
  private Nv21Frames() {}

  /** An NV21 frame as a camera delivers it: {@code width} columns, {@code height} rows. */
  public record Frame(byte[] nv21, int width, int height) {}

  /**
   * The frame that a camera at {@code rotation} degrees (0, 90, 180 or 270) with {@code mirror}
   * delivers when the detector's oriented image is to be {@code upright}.
   *
   * <p>At 90 and 270 the frame is the photograph turned a quarter, so a landscape camera frame
   * (width at least height) needs a portrait photograph.
   *
   * @throws IllegalArgumentException for another rotation, or a photograph of odd width or height
   */
  public static Frame cameraFrame(BufferedImage upright, int rotation, boolean mirror) {
    int rows = upright.getHeight();
    int cols = upright.getWidth();
    if (rows % 2 != 0 || cols % 2 != 0) {
      throw new IllegalArgumentException(
          "an NV21 frame needs an even size, the photograph is " + cols + "x" + rows);
    }
    boolean quarterTurn;
    switch (rotation) {
      case 0, 180 -> quarterTurn = false;
      case 90, 270 -> quarterTurn = true;
      default -> throw new IllegalArgumentException(
          "rotation must be 0, 90, 180 or 270, not " + rotation);
    }
    int width = quarterTurn ? rows : cols;
    int height = quarterTurn ? cols : rows;

    int[] photo = upright.getRGB(0, 0, cols, rows, null, 0, cols);
    int[] sensor = new int[width * height];
    // Oriented pixel (r, c) is sensor pixel (sr, sc), as the detector turns and mirrors.
    for (int r = 0; r < rows; r++) {
      for (int c = 0; c < cols; c++) {
        int sr;
        int sc;
        switch (rotation) {
          case 90 -> {
            sr = mirror ? height - 1 - c : c;
            sc = width - 1 - r;
          }
          case 180 -> {
            sr = height - 1 - r;
            sc = mirror ? c : width - 1 - c;
          }
          case 270 -> {
            sr = mirror ? height - 1 - c : c;
            sc = r;
          }
          default -> {
            sr = r;
            sc = mirror ? width - 1 - c : c;
          }
        }
        sensor[sr * width + sc] = photo[r * cols + c];
      }
    }
    return new Frame(fromRgb(sensor, width, height), width, height);
  }

  /**
   * Converts packed RGB pixels (0xRRGGBB, row by row; alpha ignored) to NV21 with the BT.601
   * limited-range coefficients that Android cameras use and OpenCV's NV21 to BGR conversion
   * undoes. Each chroma pair is the mean over its 2x2 block.
   *
   * @throws IllegalArgumentException for an odd or non-positive size, or a pixel array that does
   *     not hold {@code width * height} pixels
   */
  public static byte[] fromRgb(int[] rgb, int width, int height) {
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
      throw new IllegalArgumentException(
          "an NV21 frame needs an even size, not " + width + "x" + height);
    }
    if (rgb.length != width * height) {
      throw new IllegalArgumentException(
          rgb.length + " pixels for a " + width + "x" + height + " frame");
    }
    byte[] nv21 = new byte[width * height * 3 / 2];
    for (int i = 0; i < width * height; i++) {
      int p = rgb[i];
      nv21[i] = clampToByte(16 + 0.257 * red(p) + 0.504 * green(p) + 0.098 * blue(p));
    }
    int chroma = width * height;
    for (int y = 0; y < height; y += 2) {
      for (int x = 0; x < width; x += 2) {
        double r = 0;
        double g = 0;
        double b = 0;
        for (int dy = 0; dy < 2; dy++) {
          for (int dx = 0; dx < 2; dx++) {
            int p = rgb[(y + dy) * width + x + dx];
            r += red(p);
            g += green(p);
            b += blue(p);
          }
        }
        r /= 4;
        g /= 4;
        b /= 4;
        int at = chroma + (y / 2) * width + x;
        nv21[at] = clampToByte(128 + 0.439 * r - 0.368 * g - 0.071 * b);
        nv21[at + 1] = clampToByte(128 - 0.148 * r - 0.291 * g + 0.439 * b);
      }
    }
    return nv21;
  }

  /**
   * The photograph scaled to fit {@code width} x {@code height} without changing its aspect ratio
   * (not scaled when it already fits exactly on one side), centred on black.
   */
  public static BufferedImage letterbox(BufferedImage photo, int width, int height) {
    double scale =
        Math.min((double) width / photo.getWidth(), (double) height / photo.getHeight());
    int w = Math.max(1, (int) Math.round(photo.getWidth() * scale));
    int h = Math.max(1, (int) Math.round(photo.getHeight() * scale));
    BufferedImage out = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = out.createGraphics();
    try {
      g.setColor(Color.BLACK);
      g.fillRect(0, 0, width, height);
      g.setRenderingHint(
          RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
      g.drawImage(photo, (width - w) / 2, (height - h) / 2, w, h, null);
    } finally {
      g.dispose();
    }
    return out;
  }

  /**
   * The photograph on a black canvas just large enough that its size is even and a camera at
   * {@code rotation} can deliver it: at least as wide as high for 0 and 180, at least as high as
   * wide for 90 and 270. The photograph is not scaled; returns it unchanged when it already fits.
   */
  public static BufferedImage padForRotation(BufferedImage photo, int rotation) {
    int w = photo.getWidth() + photo.getWidth() % 2;
    int h = photo.getHeight() + photo.getHeight() % 2;
    if (rotation == 90 || rotation == 270) {
      h = Math.max(h, w);
    } else {
      w = Math.max(w, h);
    }
    if (w == photo.getWidth() && h == photo.getHeight()) {
      return photo;
    }
    BufferedImage out = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = out.createGraphics();
    try {
      g.setColor(Color.BLACK);
      g.fillRect(0, 0, w, h);
      g.drawImage(photo, (w - photo.getWidth()) / 2, (h - photo.getHeight()) / 2, null);
    } finally {
      g.dispose();
    }
    return out;
  }

  private static int red(int p) {
    return (p >> 16) & 0xff;
  }

  private static int green(int p) {
    return (p >> 8) & 0xff;
  }

  private static int blue(int p) {
    return p & 0xff;
  }

  private static byte clampToByte(double v) {
    return (byte) Math.max(0, Math.min(255, (int) Math.round(v)));
  }
}
