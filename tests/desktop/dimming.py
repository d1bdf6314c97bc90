# Presses C (the toolbar has the keyboard focus) and watches a band of the screen
# until the overlay has been up for a while: prints how many of the frames read were darker than
# the screen before, as the fade-in of a window with nothing painted yet makes them.
import subprocess
import time

from Xlib import X, display

screen = display.Display().screen()
width = screen.width_in_pixels
band = (0, screen.height_in_pixels // 3, width, 200)


def brightness():
    data = screen.root.get_image(*band, X.ZPixmap, 0xFFFFFFFF).data
    sample = data[::97]
    return sum(sample) / len(sample)


before = brightness()
subprocess.run(["xdotool", "key", "--clearmodifiers", "c"], check=True)
start = time.monotonic()
darker = 0
while time.monotonic() - start < 1.2:
    if brightness() < before * 0.97:
        darker += 1
print(darker)
