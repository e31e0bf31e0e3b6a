"""The deployment settings a bank's installer writes, put into the Wine
prefix's registry for the Windows tests that need them (they hold the
deployed_settings lock while they do)."""
import configparser
import subprocess


def deploy_settings(wine_run, settings_ini):
    """Writes every value of settings_ini's [Deployment] section under
    HKLM\\Software\\Quorvel\\ATM."""
    settings = configparser.ConfigParser()
    settings.optionxform = str
    settings.read(settings_ini)
    for name, value in settings["Deployment"].items():
        subprocess.run([wine_run, "reg", "add", r"HKLM\Software\Quorvel\ATM", "/v", name,
                        "/t", "REG_SZ", "/d", value, "/f"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
