"""`plo doctor` against a real venv, real pip, stand-in distributions and real JDKs: each area in
its good and bad state, the JSON document against its schema, the exit status."""

import json
import os
import shutil
import subprocess
import unittest

import support
from support import JAVA17, JAVA25, newest, plo_env, run_plo

ws = None
HOME = None

AREAS = ["interpreter", "pyspark", "companions", "java", "spark_home", "pyspark_python",
         "pyspark_submit_args", "jars", "computes", "project", "installer"]
COMPANIONS = ["pandas", "numpy", "python-dateutil", "six", "pytz", "tzdata", "py4j", "delta-spark",
              "importlib-metadata", "zipp"]
PIN = ("# >>> plo java pin >>>\n# Written by 'plo java set'; 'plo java unset' removes it.\n"
       "export JAVA_HOME={}\n# <<< plo java pin <<<\n")


def setUpModule():
    global ws, HOME
    ws = support.Workspace()
    support.build_databricks_wheel(ws.wheels)
    # pyspark-client ships the pyspark package without jars, under its own distribution name.
    support.build_wheel(ws.wheels, "pyspark-client", newest("4.1"), {
        "pyspark/__init__.py": "from pyspark.version import __version__\n",
        "pyspark/version.py": f'__version__: str = "{newest("4.1")}"\n',
    })
    HOME = ws.path("plo-home")
    os.makedirs(HOME)
    support.build_companion_wheels(ws.wheels)
    for version in (old_line(), before_numpy_bound()):
        support.build_pyspark_wheel(ws.wheels, version, ws.marker,
                                    metadata=support.pyspark_requires(version))


def old_line():
    """The catalogue's 3.3: a line that calls DataFrame.iteritems, which pandas 2 removed."""
    return support.newest("3.3")


def before_numpy_bound():
    """A 3.5 patch from before 3.5.2, whose metadata does not bound numpy below 2."""
    return support.newest("3.5").rsplit(".", 1)[0] + ".1"


def tearDownModule():
    ws.cleanup()


def validate(document):
    """The doctor's JSON schema, checked member by member."""
    assert list(document) == ["schema", "ok", "checks", "interpreter", "interpreter_source"], \
        list(document)
    assert document["schema"] == 1
    assert isinstance(document["ok"], bool)
    assert isinstance(document["checks"], list) and document["checks"]
    for check in document["checks"]:
        keys = ["area", "status", "summary", "details", "fix", "suggestion"]
        if check["area"] == "companions" and "companions" in check:
            keys.append("companions")
            for row in check["companions"]:
                assert list(row) == ["name", "version", "requirement", "fits", "reason", "fix"]
                assert isinstance(row["fits"], bool)
                assert all(row[k] is None or isinstance(row[k], str)
                           for k in ("requirement", "reason", "fix"))
        assert list(check) == keys, list(check)
        assert isinstance(check["area"], str) and check["area"]
        assert check["status"] in ("ok", "warning", "error"), check["status"]
        assert isinstance(check["summary"], str) and check["summary"]
        assert isinstance(check["details"], list)
        assert all(isinstance(d, str) for d in check["details"])
        assert check["fix"] is None or isinstance(check["fix"], str)
        assert check["suggestion"] is None or isinstance(check["suggestion"], str)
    assert document["ok"] == all(c["status"] != "error" for c in document["checks"])


def without_none(env):
    """The environment without the variables given as None."""
    return {name: value for name, value in env.items() if value is not None}


class Doctor(unittest.TestCase):
    def setUp(self):
        ws.venv.pip("uninstall", "-y", "databricks-connect", "pyspark-client")
        ws.venv.set_pyspark(newest("3.5"))

    def doctor(self, *args, java=JAVA17, **env):
        env.setdefault("PLO_HOME", HOME)
        result = run_plo(["doctor", "--json", *args], without_none(plo_env(ws.venv, java, **env)))
        document = json.loads(result.stdout)
        validate(document)
        self.assertEqual(result.returncode, 0 if document["ok"] else 1, result.stderr)
        return {check["area"]: check for check in document["checks"]}, result

    def assertArea(self, checks, area, status, text=None, fix=None):
        check = checks[area]
        self.assertEqual(check["status"], status, check)
        if text:
            self.assertIn(text, "\n".join([check["summary"], *check["details"]]))
        if fix:
            self.assertEqual(check["fix"], fix)

    def test_healthy_environment(self):
        support.require_java(JAVA17)
        checks, result = self.doctor()
        self.assertEqual(list(checks), AREAS)
        for area in AREAS:
            self.assertArea(checks, area, "ok")
        self.assertIn(ws.venv.python, checks["interpreter"]["summary"])
        self.assertIn("virtual environment", checks["interpreter"]["summary"])
        self.assertTrue(checks["pyspark"]["summary"].startswith(f"{newest('3.5')} (pyspark)"))
        self.assertIn(f"at {JAVA17}, from JAVA_HOME", checks["java"]["summary"])
        self.assertEqual(result.stderr, "")

    def test_installer(self):
        """What the front end reads for the Installer area: uv on PATH, pip's dist-info, pip's
        settings as a switch reads them, PLO_INSTALLER."""
        support.require_java(JAVA17)
        path = support.standin_uv(ws.path("uv-bin")) + ":/usr/bin:/bin"
        bare = {"PIP_NO_INDEX": None, "PIP_FIND_LINKS": None}
        checks, _ = self.doctor(PATH=path, **bare)
        self.assertArea(checks, "installer", "ok", "uv is on PATH: a PySpark switch's install took")
        self.assertEqual(checks["installer"]["summary"], "pip (plo's default)")
        self.assertTrue(checks["installer"]["suggestion"].startswith("export PLO_INSTALLER=uv"))
        text = run_plo(["doctor"],
                       without_none(plo_env(ws.venv, JAVA17, PLO_HOME=HOME, PATH=path, **bare)))
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertIn("      Try: export PLO_INSTALLER=uv", text.stdout)
        self.assertIn("  No problems found", text.stdout)

        # pip's own settings name where packages come from: uv is neither used nor suggested.
        checks, _ = self.doctor(PATH=path, PLO_INSTALLER="uv", PIP_FIND_LINKS=None,
                                PIP_INDEX_URL="https://me:hunter2@pypi.corp.example/simple")
        self.assertArea(checks, "installer", "ok", "pip's settings index-url (PIP_INDEX_URL), "
                        "no-index (PIP_NO_INDEX) say where packages come from")
        self.assertEqual(checks["installer"]["summary"], "pip, not uv (asked by PLO_INSTALLER)")
        self.assertIsNone(checks["installer"]["suggestion"])
        self.assertNotIn("hunter2", json.dumps(checks))

        checks, _ = self.doctor(PLO_INSTALLER="conda")
        self.assertArea(checks, "installer", "warning", "PLO_INSTALLER must be pip or uv",
                        fix="unset PLO_INSTALLER")

    def test_text_marks(self):
        support.require_java(JAVA17)
        env = plo_env(ws.venv, JAVA17, PLO_HOME=HOME, SPARK_ENV_LOADED="1")
        ascii_run = run_plo(["doctor"], env)
        self.assertEqual(ascii_run.returncode, 0, ascii_run.stderr)
        lines = support.lines(ascii_run.stdout)
        self.assertEqual(lines[:3], ["", "plo doctor", "-" * 40])
        self.assertTrue(lines[3].startswith("  [v] Interpreter: "), lines[3])
        java = lines.index(next(line for line in lines if line.startswith("  [!] Java: ")))
        self.assertEqual(lines[java + 1],
                         "      SPARK_ENV_LOADED is set: Spark skips spark-env.sh, and with it "
                         "plo's Java pin")
        self.assertEqual(lines[java + 2], "      Fix: unset SPARK_ENV_LOADED")
        self.assertEqual(lines[-3:], ["  1 warning", "", ""])
        utf8 = run_plo(["doctor"], {**env, "LANG": "C.UTF-8"})
        self.assertIn("  [✓] Interpreter: ", utf8.stdout)
        self.assertIn("  [!] Java: ", utf8.stdout)
        no_color = run_plo(["doctor"], {**env, "LANG": "C.UTF-8", "NO_COLOR": "1"})
        self.assertIn("  [v] Interpreter: ", no_color.stdout)

    def test_pyspark_beside_databricks_connect(self):
        ws.venv.pip("install", "databricks-connect")
        checks, _ = self.doctor()
        self.assertArea(checks, "pyspark", "error",
                        f"pyspark {newest('3.5')} and databricks-connect 16.4.0 are installed together")
        # The pyspark distribution decides, as in check: its Java is still looked at.
        self.assertArea(checks, "java", "ok", "from JAVA_HOME")

    def test_two_pyspark_distributions(self):
        extra = ws.path("extra-path")
        os.makedirs(os.path.join(extra, "pyspark-3.4.1.dist-info"), exist_ok=True)
        with open(os.path.join(extra, "pyspark-3.4.1.dist-info", "METADATA"), "w") as f:
            f.write("Metadata-Version: 2.1\nName: pyspark\nVersion: 3.4.1\n")
        checks, _ = self.doctor(PYTHONPATH=extra)
        self.assertArea(checks, "pyspark", "error", "two pyspark distributions")

    def test_leftover_stash(self):
        stash = os.path.join(ws.venv.site_packages(), ".plo-pyspark-stash")
        os.makedirs(stash)
        try:
            with open(os.path.join(stash, "MANIFEST"), "w") as f:
                f.write("3.4.1\n")
            checks, result = self.doctor()
            self.assertEqual(result.returncode, 0)
            self.assertArea(checks, "pyspark", "warning", "left a copy of PySpark",
                            "plo spark set-version")
        finally:
            shutil.rmtree(stash)

    def test_connect_client_needs_no_java(self):
        ws.venv.set_pyspark(None)
        ws.venv.pip("install", "pyspark-client")
        checks, result = self.doctor(java="/nonexistent-java")
        self.assertEqual(result.returncode, 0)
        self.assertArea(checks, "pyspark", "ok", f"{newest('4.1')} (Spark Connect client (pyspark-client))")
        self.assertArea(checks, "java", "ok", "not needed")

    def test_java(self):
        support.require_java(JAVA25)
        checks, _ = self.doctor(java=JAVA25)
        self.assertArea(checks, "java", "error", "Java 25 is not compatible with PySpark 3.5",
                        "plo java set 17")
        checks, _ = self.doctor(java="/nonexistent-java", PATH="/nonexistent")
        self.assertArea(checks, "java", "error", "JAVA_HOME is '/nonexistent-java'",
                        "plo java install 17 --set")

    def test_pin_whose_jdk_is_gone(self):
        conf = os.path.join(ws.venv.site_packages(), "pyspark", "conf")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "spark-env.sh"), "w") as f:
            f.write(PIN.format(ws.path("removed-jdk")))
        try:
            checks, _ = self.doctor()
            self.assertArea(checks, "java", "error",
                            f"plo's pin names {ws.path('removed-jdk')}, which holds no bin/java")
        finally:
            shutil.rmtree(conf)

    def test_spark_home(self):
        spark = ws.path("spark-3.3.1")
        os.makedirs(os.path.join(spark, "bin"), exist_ok=True)
        with open(os.path.join(spark, "RELEASE"), "w") as f:
            f.write("Spark 3.3.1 built for Hadoop 3.3.2\n")
        checks, _ = self.doctor(SPARK_HOME=spark)
        self.assertArea(checks, "spark_home", "error", "has no bin/spark-submit", "unset SPARK_HOME")
        with open(os.path.join(spark, "bin", "spark-submit"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(spark, "bin", "spark-submit"), 0o755)
        checks, _ = self.doctor(SPARK_HOME=spark)
        self.assertArea(checks, "spark_home", "error", f"PySpark {newest('3.5')} launches this Spark 3.3.1")
        checks, _ = self.doctor(SPARK_HOME="")
        self.assertArea(checks, "spark_home", "error", "./bin/spark-submit")

    def test_worker_python(self):
        checks, _ = self.doctor(PYSPARK_PYTHON="/nonexistent/python3")
        self.assertArea(checks, "pyspark_python", "error", "which is not an executable file",
                        f"export PYSPARK_PYTHON={ws.venv.python}")
        checks, _ = self.doctor(PYSPARK_PYTHON=ws.venv.python)
        self.assertArea(checks, "pyspark_python", "ok", "runs the driver's Python")
        # A "Python" that never answers costs its time limit, not the run.
        hang = ws.path("hanging-python")
        with open(hang, "w") as f:
            f.write("#!/bin/sh\nsleep 600\n")
        os.chmod(hang, 0o755)
        result = run_plo(["doctor", "--json"], plo_env(ws.venv, JAVA17, PLO_HOME=HOME,
                                                       PYSPARK_PYTHON=hang), timeout=60)
        check = {c["area"]: c for c in json.loads(result.stdout)["checks"]}["pyspark_python"]
        self.assertIn("does not answer like Python", "\n".join(check["details"]))
        own = python_minor(ws.venv.python)
        other = next((p for p in pyenv_pythons() if python_minor(p) != own), None)
        if other is None:
            self.skipTest("no Python of another minor under ~/.pyenv")
        checks, _ = self.doctor(PYSPARK_DRIVER_PYTHON=other)
        self.assertArea(checks, "pyspark_python", "error",
                        f"PYSPARK_DRIVER_PYTHON is Python {python_minor(other)}")

    def test_submit_args(self):
        checks, _ = self.doctor(PYSPARK_SUBMIT_ARGS="--master local[2]")
        self.assertArea(checks, "pyspark_submit_args", "error", "does not end in pyspark-shell",
                        'export PYSPARK_SUBMIT_ARGS="--master local[2] pyspark-shell"')
        checks, _ = self.doctor(PYSPARK_SUBMIT_ARGS="--master local[2] pyspark-shell")
        self.assertArea(checks, "pyspark_submit_args", "ok")

    def test_computes(self):
        home = ws.path("computes-home")
        os.makedirs(home, exist_ok=True)
        path = os.path.join(home, "computes.yml")
        with open(path, "w") as f:
            f.write("prod: [\n")
        checks, result = self.doctor(PLO_HOME=home)
        self.assertEqual(result.returncode, 0)
        self.assertArea(checks, "computes", "warning", "cannot be used")
        with open(path, "w") as f:
            f.write("computes:\n  dev:\n    config:\n      master: local[*]\n")
        checks, _ = self.doctor(PLO_HOME=home)
        self.assertArea(checks, "computes", "ok", "1 compute (not asked; --clusters tests them)")
        checks, _ = self.doctor("--clusters", PLO_HOME=home)
        self.assertArea(checks, "computes", "ok", f"dev: Spark {newest('3.5')}")

    def test_not_a_virtual_environment(self):
        checks, _ = self.doctor(PLO_PYTHON=support.BASE_PYTHON)
        self.assertArea(checks, "interpreter", "warning", "not a virtual environment")
        gone = ws.path("deleted-venv")
        env = plo_env(None, JAVA17, PLO_HOME=HOME, VIRTUAL_ENV=gone)
        result = run_plo(["doctor", "--json"], env)
        checks = {c["area"]: c for c in json.loads(result.stdout)["checks"]}
        self.assertArea(checks, "interpreter", "warning", f"VIRTUAL_ENV names {gone}", "deactivate")

    def test_pyspark_pip_does_not_manage(self):
        ws.venv.set_pyspark(None)
        extra = ws.path("spark-python")
        os.makedirs(os.path.join(extra, "pyspark"), exist_ok=True)
        for name, text in (("__init__.py", ""), ("version.py", f'__version__: str = "{newest("3.5")}"\n')):
            with open(os.path.join(extra, "pyspark", name), "w") as f:
                f.write(text)
        checks, result = self.doctor(PYTHONPATH=extra)
        self.assertEqual(result.returncode, 0)
        self.assertArea(checks, "pyspark", "warning", "pip does not manage this PySpark")

    def mend(self, fix):
        """Runs a fixing command as a user would paste it."""
        mended = subprocess.run(fix, shell=True, env=support.pip_env(ws.wheels),
                                capture_output=True, text=True)
        self.assertEqual(mended.returncode, 0, mended.stderr)

    def test_companions(self):
        try:
            ws.venv.set_pyspark(old_line())
            ws.venv.pip("install", "pandas==2.2.3", "numpy==1.26.4")
            checks, _ = self.doctor()
            area = checks["companions"]
            self.assertArea(checks, "companions", "error",
                            f"2 beside PySpark {old_line()}: 1 does not fit",
                            f"{ws.venv.python} -m pip install 'pandas<2'")
            rows = {row["name"]: row for row in area["companions"]}
            self.assertEqual((rows["numpy"]["fits"], rows["pandas"]["fits"]), (True, False))
            self.assertEqual(rows["pandas"]["requirement"], "pandas<2")
            self.assertIn("DataFrame.iteritems", rows["pandas"]["reason"])
            text = run_plo(["doctor"], plo_env(ws.venv, JAVA17, PLO_HOME=HOME))
            self.assertIn(f"  [x] Companions: 2 beside PySpark {old_line()}: 1 does not fit\n"
                          "      [v] numpy 1.26.4 (numpy>=1.15)\n"
                          f"      [x] pandas 2.2.3 with PySpark {old_line()}: pandas 2 removed ",
                          text.stdout)
            self.assertIn(f"      Fix: {ws.venv.python} -m pip install 'pandas<2'\n", text.stdout)

            ws.venv.pip("uninstall", "-y", "pandas")
            ws.venv.set_pyspark(before_numpy_bound())
            ws.venv.pip("install", "numpy==2.1.3")
            checks, _ = self.doctor()
            self.assertArea(checks, "companions", "error", "1 does not fit",
                            f"{ws.venv.python} -m pip install 'numpy<2'")
            self.assertEqual(checks["companions"]["companions"][0]["requirement"], "numpy<2")
            self.mend(checks["companions"]["fix"])
            checks, _ = self.doctor()
            self.assertArea(checks, "companions", "ok", f"1 beside PySpark {before_numpy_bound()}: "
                                                        "all fit")

            # delta-spark of the 3.5 line left beside 4.x by a switch pip made alone.
            ws.venv.set_pyspark(support.newest("3.5"))
            ws.venv.pip("install", "delta-spark==3.3.0")
            ws.venv.pip("install", f"pyspark=={support.newest('4.0')}")
            checks, _ = self.doctor()
            row = next(r for r in checks["companions"]["companions"] if r["name"] == "delta-spark")
            self.assertEqual((row["fits"], row["requirement"]), (False, "pyspark<3.6.0,>=3.5.3"))
            self.assertEqual(row["reason"], "delta-spark 3.3.0 requires pyspark<3.6.0,>=3.5.3, but "
                                            f"PySpark is {support.newest('4.0')}")
            self.mend(row["fix"])
            checks, _ = self.doctor()
            row = next(r for r in checks["companions"]["companions"] if r["name"] == "delta-spark")
            self.assertEqual((row["version"], row["fits"]), ("4.0.0", True))
        finally:
            ws.venv.pip("uninstall", "-y", *COMPANIONS)

    def test_jars(self):
        line_4_0 = support.newest("4.0")
        ws.venv.set_pyspark(line_4_0)
        args = "--packages io.delta:delta-spark_2.12:3.3.0,org.apache.hadoop:hadoop-aws:3.3.4 " \
               "pyspark-shell"
        checks, _ = self.doctor(PYSPARK_SUBMIT_ARGS=args)
        self.assertArea(checks, "jars", "error",
                        f"io.delta:delta-spark_2.12:3.3.0 is built for Scala 2.12, but PySpark "
                        f"{line_4_0} runs Scala 2.13",
                        'export PYSPARK_SUBMIT_ARGS="--packages io.delta:delta-spark_2.13:3.3.0,'
                        'org.apache.hadoop:hadoop-aws:3.4.1 pyspark-shell"')
        self.assertIn("org.apache.hadoop:hadoop-aws:3.3.4 is not the bundled Hadoop 3.4.1",
                      "\n".join(checks["jars"]["details"]))
        checks, _ = self.doctor(PYSPARK_SUBMIT_ARGS="--packages io.delta:delta-spark_2.13:4.0.0,"
                                                    "org.apache.hadoop:hadoop-aws:3.4.1 "
                                                    "pyspark-shell")
        self.assertArea(checks, "jars", "ok", "from PYSPARK_SUBMIT_ARGS; Spark's Scala 2.13, "
                                              "Hadoop 3.4.1")
        # spark-defaults.conf in the package's conf folder, which its spark-submit reads.
        ws.venv.set_pyspark(support.newest("3.5"))
        conf = os.path.join(ws.venv.site_packages(), "pyspark", "conf")
        os.makedirs(conf, exist_ok=True)
        defaults = os.path.join(conf, "spark-defaults.conf")
        with open(defaults, "w") as f:
            f.write("spark.jars.packages io.delta:delta-spark_2.13:3.3.0\n")
        try:
            checks, _ = self.doctor()
            self.assertArea(checks, "jars", "error", "built for Scala 2.13, but PySpark",
                            f"set spark.jars.packages io.delta:delta-spark_2.12:3.3.0 in {defaults}")
        finally:
            shutil.rmtree(conf)

    def test_deep_pandas_round_trip(self):
        support.require_java(JAVA17)
        try:
            ws.venv.set_pyspark(old_line())
            ws.venv.pip("install", "pandas==2.2.3", "numpy==1.26.4")
            checks, result = self.doctor("--deep")
            self.assertArea(checks, "session", "ok", "started and stopped")
            self.assertArea(checks, "pandas", "error",
                            "fails: AttributeError: 'DataFrame' object has no attribute 'iteritems'",
                            f"{ws.venv.python} -m pip install 'pandas<2'")
            self.mend(checks["pandas"]["fix"])
            checks, result = self.doctor("--deep")
            self.assertArea(checks, "pandas", "ok", "toPandas() work")
            self.assertEqual(support.standin_jvms(ws.marker), [])
        finally:
            ws.venv.pip("uninstall", "-y", *COMPANIONS)

    def test_deep(self):
        support.require_java(JAVA17)
        checks, _ = self.doctor("--deep")
        self.assertArea(checks, "session", "ok", "started and stopped")
        support.require_java(JAVA25)
        checks, result = self.doctor("--deep", java=JAVA25)
        self.assertEqual(result.returncode, 1)
        self.assertArea(checks, "session", "error", "Java is the cause: ", "plo java set 17")
        self.assertIn("getSubject", "\n".join(checks["session"]["details"]))
        self.assertEqual(support.standin_jvms(ws.marker), [])


def pyenv_pythons():
    root = os.path.expanduser("~/.pyenv/versions")
    if not os.path.isdir(root):
        return []
    found = [os.path.join(root, v, "bin", "python3") for v in sorted(os.listdir(root))
             if v.startswith("3.")]
    return [p for p in found if os.access(p, os.X_OK)]


def python_minor(python):
    return subprocess.run([python, "-c", "import sys;print('%d.%d' % sys.version_info[:2])"],
                          capture_output=True, text=True).stdout.strip()


if __name__ == "__main__":
    unittest.main()
