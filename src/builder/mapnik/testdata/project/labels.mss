#features[kind='label'] {
  text-name: [name];
  text-face-name: "DejaVu Sans Bold";
  text-size: 24;
  text-fill: #000000;
  text-allow-overlap: true;
}

#features[kind='shield'] {
  shield-file: url(../shield.svg);
  shield-name: [name];
  shield-face-name: "DejaVu Sans Book";
  shield-size: 10;
  shield-fill: #000000;
  shield-allow-overlap: true;
}

#features[name="O'Brien"] { text-name: [name] + ' of ' + [kind]; }
