// Stands in for JWUDTool.jar in the setup's tests: it records how it was started and "decrypts"
// an image into a game root whose executable holds the image's bytes, so a test decides by the
// image it writes whether the result is the supported executable. An empty image fails the way
// a bad key would, with a non-zero status.
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

public final class JWUDTool {
  public static void main(String[] args) throws IOException {
    String in = null;
    String out = null;
    for (int i = 0; i + 1 < args.length; ++i) {
      if (args[i].equals("-in")) in = args[i + 1];
      if (args[i].equals("-out")) out = args[i + 1];
    }
    if (in == null || out == null) {
      System.err.println("usage: -in <image> -out <folder> -decrypt");
      System.exit(2);
    }
    Path image = Paths.get(in);

    List<String> record = new ArrayList<>();
    record.add("cwd=" + System.getProperty("user.dir"));
    // The whole command line after the runtime's own path, so that "-jar <jar>" is seen too.
    String[] command = ProcessHandle.current().info().arguments().orElse(args);
    for (String arg : command) record.add("arg=" + arg);
    Files.write(image.resolveSibling("jwudtool-record.txt"), record);

    byte[] executable = Files.readAllBytes(image);
    if (executable.length == 0) {
      System.err.println("Unable to decrypt " + in + ": no title key");
      System.exit(3);
    }
    Path root = Paths.get(out).resolve("Vantor [KVRT00]");
    Files.createDirectories(root.resolve("code"));
    Files.createDirectories(root.resolve("content"));
    Files.createDirectories(root.resolve("meta"));
    Files.write(root.resolve("code/Cobalt.rpx"), executable);
    Files.write(root.resolve("meta/meta.xml"), "<menu/>\n".getBytes());
    System.out.println("Decrypted " + in);
  }
}
