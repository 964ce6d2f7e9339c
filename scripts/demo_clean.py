"""The demo's document job: one dim, unevenly lit A4 scan on a dark bed,
drawn from a fixed seed with known text, cleaned by `pixwell clean`; the
scan and the clean page are written side by side, and where tesseract is
installed both are read and their character error rates printed.

usage: demo_clean.py PIXWELL OUTPUT_FOLDER"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "eval"))

import clean_eval  # noqa: E402
import clean_pages  # noqa: E402

# A report-set page (odd seed) of the dim kind: ink 40-90 on paper lit 40-65% less at one side.
KIND, SEED = "dim", 7


def main():
    pixwell, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    page = clean_pages.make_page(KIND, SEED)
    scan = clean_pages.save_scan(page, os.path.join(folder, "scan"))
    cleaned = os.path.join(folder, "scan-clean.png")
    done = subprocess.run([pixwell, "clean", scan, cleaned, "--force"], capture_output=True,
                          text=True)
    sys.stdout.write(done.stdout)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        return done.returncode
    print(f"before: {scan}\nafter:  {cleaned}")
    if shutil.which("tesseract") is None:
        print("(install tesseract-ocr to see both read)")
        return 0
    text = "\n".join(page["text"])
    for name, path in (("scan", scan), ("clean", cleaned)):
        rate = clean_eval.character_error_rate(text, clean_eval.ocr(path))
        print(f"tesseract reads the {name:5}: character error rate {100 * rate:.2f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
