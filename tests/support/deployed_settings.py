"""The deployment settings a bank's installer writes, put into the Wine
prefix's registry for the Windows tests that need them (they hold the
deployed_settings lock while they do)."""
import configparser
import subprocess

SETTINGS_KEY = r"HKLM\Software\Quorvel\ATM"


def deploy_settings(wine_run, settings_ini):
    """The key holds the values of settings_ini's [Deployment] section and
    nothing else."""
    settings = configparser.ConfigParser()
    settings.optionxform = str
    settings.read(settings_ini)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run([wine_run, "reg", "delete", SETTINGS_KEY, "/f"], check=False, **quiet)
    for name, value in settings["Deployment"].items():
        subprocess.run([wine_run, "reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_SZ",
                        "/d", value, "/f"], check=True, **quiet)
